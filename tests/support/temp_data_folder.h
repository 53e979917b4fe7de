#pragma once
// A temporary folder named by an environment variable for one test: the variable points at it
// while the object lives (the previous value is restored afterwards), and the folder is removed
// with everything in it. TempDataFolder is the data folder (TWINFOLD_DATA_DIR),
// TempConfigFolder the user's configuration folder (XDG_CONFIG_HOME, where autostart lives),
// TempRuntimeFolder the user's runtime folder (XDG_RUNTIME_DIR, where a running desktop program
// keeps its lock and socket).

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/scoped_env.h"

class TempEnvFolder {
public:
    TempEnvFolder(const char* variable, const char* prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        path_ = mkdtemp(pattern.data());
        env_ = std::make_unique<ScopedEnv>(variable, path_);
    }
    ~TempEnvFolder() {
        env_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempEnvFolder(const TempEnvFolder&) = delete;
    TempEnvFolder& operator=(const TempEnvFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<ScopedEnv> env_;
};

class TempDataFolder : public TempEnvFolder {
public:
    TempDataFolder() : TempEnvFolder("TWINFOLD_DATA_DIR", "twinfold-data") {}
};

class TempConfigFolder : public TempEnvFolder {
public:
    TempConfigFolder() : TempEnvFolder("XDG_CONFIG_HOME", "twinfold-config") {}
};

class TempRuntimeFolder : public TempEnvFolder {
public:
    TempRuntimeFolder() : TempEnvFolder("XDG_RUNTIME_DIR", "twinfold-runtime") {}
};
