#pragma once
// The paths of the planned records, kept as a folder and a name. A folder's text is held once
// and shared by every record in that folder; a record's paths take their name from the record's
// own source entry where it is the same, so a planned copy holds each text only once.
//
//   SharedFolder photos("/data/photos/");
//   OperationPath path(photos, "a.jpg");  // "/data/photos/a.jpg"
//   std::string text = path;              // converts wherever a std::string is wanted:
//   RemoveFile(record.targetPath);        //   RemoveFile(const std::string&)
//   OperationPath typed = "/tmp/x/y";     // and is made from one (folder "/tmp/x/", name "y")

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// An unchangeable folder text, counted by reference; copies share it.
class SharedFolder {
public:
    SharedFolder() = default;
    explicit SharedFolder(std::string_view text);
    SharedFolder(const SharedFolder& other) noexcept;
    SharedFolder(SharedFolder&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    SharedFolder& operator=(SharedFolder other) noexcept;
    ~SharedFolder();

    std::string_view Text() const;
    bool empty() const { return node_ == nullptr; }

private:
    struct Node {
        std::atomic<uint32_t> references{1};
        uint32_t size = 0;  // the text follows the node
    };
    void Release() noexcept;

    Node* node_ = nullptr;
};

class OperationPath {
public:
    OperationPath() = default;
    OperationPath(const std::string& path);  // NOLINT(google-explicit-constructor): as its text
    OperationPath(const char* path);         // NOLINT(google-explicit-constructor)
    OperationPath(SharedFolder folder, std::string_view name);
    // Copies and moves hold their name themselves, whatever the path they come from.
    OperationPath(const OperationPath& other);
    OperationPath(OperationPath&& other) noexcept;
    OperationPath& operator=(const OperationPath& other);
    OperationPath& operator=(OperationPath&& other) noexcept;
    ~OperationPath();

    operator std::string() const { return str(); }  // NOLINT(google-explicit-constructor)
    std::string str() const;
    bool empty() const { return folder_.empty() && Name().empty(); }
    size_t size() const { return folder_.Text().size() + Name().size(); }
    const SharedFolder& Folder() const { return folder_; }
    const std::string& Name() const;

    // Makes this the path in `folder` named by the text at `name`, which must outlive the path
    // and is read whenever the path is: a record's paths borrow its source entry's name, and a
    // record copied from another makes its paths borrow its own.
    void BorrowName(SharedFolder folder, const std::string* name);
    bool Borrows(const std::string* name) const { return !Owned() && NamePointer() == name; }

    friend bool operator==(const OperationPath& a, const OperationPath& b);
    friend bool operator==(const OperationPath& a, std::string_view b);

private:
    static constexpr uintptr_t OWNED = 1;  // the name is a string of the path's own
    bool Owned() const { return (name_ & OWNED) != 0; }
    const std::string* NamePointer() const {
        return reinterpret_cast<const std::string*>(name_ & ~OWNED);
    }
    void Assign(std::string_view path);  // splits after the last '/'
    void SetOwnedName(std::string_view name);
    void Drop() noexcept;

    SharedFolder folder_;
    uintptr_t name_ = 0;  // the name's string; OWNED when the path holds its own
};

std::ostream& operator<<(std::ostream& out, const OperationPath& path);
// Joined with text as its path would be: "dst: " + record.targetPath.
std::string operator+(const std::string& text, const OperationPath& path);
std::string operator+(const OperationPath& path, const std::string& text);
std::string operator+(const char* text, const OperationPath& path);
std::string operator+(const OperationPath& path, const char* text);
