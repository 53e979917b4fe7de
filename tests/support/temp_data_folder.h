#pragma once
// A temporary data folder for one test: TWINFOLD_DATA_DIR points at it while the object lives
// (the previous value is restored afterwards), and the folder is removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class TempDataFolder {
public:
    TempDataFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "twinfold-data-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        if (const char* old = std::getenv("TWINFOLD_DATA_DIR")) previous_ = old;
        setenv("TWINFOLD_DATA_DIR", path_.c_str(), 1);
    }
    ~TempDataFolder() {
        if (previous_) {
            setenv("TWINFOLD_DATA_DIR", previous_->c_str(), 1);
        } else {
            unsetenv("TWINFOLD_DATA_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDataFolder(const TempDataFolder&) = delete;
    TempDataFolder& operator=(const TempDataFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> previous_;
};
