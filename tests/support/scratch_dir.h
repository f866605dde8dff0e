// A fresh directory for one test, removed with everything in it after.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

struct ScratchDir {
    std::string path;

    ScratchDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tsrt-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        path = made ? made : "";
    }

    ~ScratchDir()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }

    std::string operator/(const std::string& name) const { return path + "/" + name; }
};
