// The folders are layers: a kernel header names kernel records only, and
// no library source outside the OS layer includes an OS header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// "file: include" for every include line of the files that matches.
std::vector<std::string> includesMatching(const std::vector<std::string>& folders,
                                          bool (*take)(const fs::path&), const std::regex& bad)
{
    std::vector<std::string> found;
    for (const std::string& folder : folders) {
        for (const auto& e : fs::directory_iterator(fs::path(TS_SOURCE_DIR) / folder)) {
            if (!take(e.path()))
                continue;
            std::ifstream in(e.path());
            std::string   line;
            while (std::getline(in, line))
                if (std::regex_search(line, bad))
                    found.push_back(folder + "/" + e.path().filename().string() + ": " + line);
        }
    }
    return found;
}


bool isHeader(const fs::path& p)
{
    return p.extension() == ".h";
}


bool outsideOsLayer(const fs::path& p)
{
    std::string name = p.filename().string();
    return (p.extension() == ".h" || p.extension() == ".cpp") && name.rfind("vos", 0) != 0;
}

}  // namespace


TEST(Layering, KernelHeadersIncludeOnlyKernelHeaders)
{
    std::regex upward(R"(#include\s+"(files|language|streams|vdb|module)/)");
    EXPECT_EQ(includesMatching({"kernel"}, isHeader, upward), std::vector<std::string>{});
}


TEST(Layering, OnlyTheOsLayerIncludesOsHeaders)
{
    std::regex os(R"(#include\s+<(pthread|unistd|sched|setjmp|signal|fcntl|dirent|dlfcn|sys/)[^>]*>)");
    EXPECT_EQ(includesMatching({"kernel", "files", "language", "streams", "vdb", "module"},
                               outsideOsLayer, os),
              std::vector<std::string>{});
}
