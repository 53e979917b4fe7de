/*
 * Builds paths from a reference-counted folder text and a name that is either a heap string of the
 * path's own or a pointer to a string held elsewhere. The lowest bit of the name word tells the
 * two apart, and only an owned string is ever deleted. Text is split on the way in and joined
 * again by str(), while streaming and comparison with plain text read the two parts directly.
 */
#include "engine/operation_path.h"

#include <cstring>
#include <new>
#include <ostream>
#include <utility>

SharedFolder::SharedFolder(std::string_view text) {
    if (text.empty()) return;
    // One allocation holds the node and, right behind it, the text without a terminating zero;
    // Text() relies on this layout.
    void* memory = ::operator new(sizeof(Node) + text.size());
    node_ = new (memory) Node;
    node_->size = static_cast<uint32_t>(text.size());
    std::memcpy(reinterpret_cast<char*>(node_ + 1), text.data(), text.size());
}

SharedFolder::SharedFolder(const SharedFolder& other) noexcept : node_(other.node_) {
    if (node_) node_->references.fetch_add(1, std::memory_order_relaxed);
}

// The parameter arrives with its own reference; after the swap its destructor gives up the old
// one.
SharedFolder& SharedFolder::operator=(SharedFolder other) noexcept {
    std::swap(node_, other.node_);
    return *this;
}

SharedFolder::~SharedFolder() {
    Release();
}

void SharedFolder::Release() noexcept {
    if (!node_) return;
    // Whoever takes the count from 1 to 0 frees the node, after all other holders' use of it.
    if (node_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        node_->~Node();
        ::operator delete(node_);
    }
    node_ = nullptr;
}

std::string_view SharedFolder::Text() const {
    if (!node_) return {};
    return {reinterpret_cast<const char*>(node_ + 1), node_->size};
}

OperationPath::OperationPath(const std::string& path) {
    Assign(path);
}

OperationPath::OperationPath(const char* path) {
    Assign(path ? std::string_view(path) : std::string_view());
}

void OperationPath::Assign(std::string_view text) {
    const size_t slash = text.rfind('/');
    // The folder keeps its slash: "/tmp/x" splits at 5 into "/tmp/" and "x"; without a slash
    // everything is name.
    const size_t split = slash == std::string_view::npos ? 0 : slash + 1;
    folder_ = SharedFolder(text.substr(0, split));
    if (split < text.size()) SetOwnedName(text.substr(split));
}

OperationPath::OperationPath(SharedFolder folder, std::string_view name)
    : folder_(std::move(folder)) {
    if (!name.empty()) SetOwnedName(name);
}

void OperationPath::BorrowName(SharedFolder folder, const std::string* name) {
    Drop();
    folder_ = std::move(folder);
    // A string's address is even, so the OWNED bit stays clear and Drop leaves the string alone.
    name_ = reinterpret_cast<uintptr_t>(name);
}

OperationPath::OperationPath(const OperationPath& other) : folder_(other.folder_) {
    if (!other.Name().empty()) SetOwnedName(other.Name());
}

OperationPath::OperationPath(OperationPath&& other) noexcept : folder_(std::move(other.folder_)) {
    if (other.Owned()) {
        name_ = other.name_;
        // Otherwise both destructors would delete the same string.
        other.name_ = 0;
    } else if (!other.Name().empty()) {
        // A borrowed name is copied, as its lender may not outlive this path.
        SetOwnedName(other.Name());
    }
}

OperationPath& OperationPath::operator=(const OperationPath& other) {
    if (this != &other) *this = OperationPath(other);
    return *this;
}

OperationPath& OperationPath::operator=(OperationPath&& other) noexcept {
    if (this == &other) return *this;
    Drop();
    folder_ = std::move(other.folder_);
    if (other.Owned()) {
        name_ = other.name_;
        other.name_ = 0;
    } else if (!other.Name().empty()) {
        SetOwnedName(other.Name());
    }
    return *this;
}

OperationPath::~OperationPath() {
    Drop();
}

// The name must not view this path's own string, which Drop deletes before the copy is made.
void OperationPath::SetOwnedName(std::string_view name) {
    Drop();
    name_ = reinterpret_cast<uintptr_t>(new std::string(name)) | OWNED;
}

void OperationPath::Drop() noexcept {
    if (Owned()) delete NamePointer();
    name_ = 0;
}

const std::string& OperationPath::Name() const {
    static const std::string none;
    const std::string* name = NamePointer();
    return name ? *name : none;
}

std::string OperationPath::str() const {
    const std::string_view folder = folder_.Text();
    const std::string& name = Name();
    std::string text;
    text.reserve(folder.size() + name.size());
    text.append(folder).append(name);
    return text;
}

bool operator==(const OperationPath& a, const OperationPath& b) {
    // Equal texts may be split differently, such as "/a/" + "b/c" and "/a/b/" + "c", so the joined
    // texts are compared.
    return a.str() == b.str();
}

bool operator==(const OperationPath& a, std::string_view b) {
    const std::string_view folder = a.folder_.Text();
    const std::string& name = a.Name();
    // The size check comes first and keeps both substr calls within b.
    return b.size() == folder.size() + name.size() && b.substr(0, folder.size()) == folder &&
           b.substr(folder.size()) == std::string_view(name);
}

std::ostream& operator<<(std::ostream& out, const OperationPath& path) {
    return out << path.Folder().Text() << path.Name();
}

std::string operator+(const std::string& text, const OperationPath& path) {
    // Passing path itself instead of its str() would call this operator again.
    return text + path.str();
}

std::string operator+(const OperationPath& path, const std::string& text) {
    return path.str() + text;
}

std::string operator+(const char* text, const OperationPath& path) {
    return text + path.str();
}

std::string operator+(const OperationPath& path, const char* text) {
    return path.str() + text;
}
