// The folders are layers: a kernel header names kernel records only; a
// source includes headers of its own folder and those below, except
// kernel start-up and the callers of marked seams; and no library source
// outside the OS layer includes an OS header.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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


// Upward includes into built code that stay until the kernel reaches
// those operations through tables the files layer fills: file names,
// the search paths, the file utilities and the channels, which landed
// after the kernel's callers were written.
const std::vector<std::string> kKnownUpward = {
    "kernel/loc_builtin.cpp: #include \"files/fname.h\"",
    "kernel/msg.cpp: #include \"files/io.h\"",
    "kernel/ostream.cpp: #include \"files/io.h\"",
    "kernel/ostream.cpp: #include \"files/vct.h\"",
    "kernel/printf.cpp: #include \"files/fname.h\"",
    "kernel/str_expand.cpp: #include \"files/fname.h\"",
    "kernel/str_expand.cpp: #include \"files/futil.h\"",
    "kernel/sysutil.cpp: #include \"files/fname.h\"",
    "kernel/sysutil.cpp: #include \"files/io.h\"",
    "kernel/sysutil.cpp: #include \"files/vdev.h\"",
};


// The comment at the head of a file, up to its first line of code.
std::string headComment(const fs::path& p)
{
    std::ifstream in(p);
    std::string head, line;
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || (line.compare(at, 2, "//") != 0 && line.compare(at, 2, "/*") != 0
                                        && line.compare(at, 1, "*") != 0))
            break;
        head += line + "\n";
    }
    return head;
}


// A seam is a file whose head says so, in its header or its source; a
// header with a seam or two among built operations is not one.
bool isSeam(const std::string& header)
{
    fs::path h = fs::path(TS_SOURCE_DIR) / header;
    fs::path source = h;
    source.replace_extension(".cpp");
    const std::string mark = "provisional:";
    return headComment(h).find(mark) != std::string::npos
        || (fs::exists(source) && headComment(source).find(mark) != std::string::npos);
}


// The folders each folder may include besides itself.
const std::map<std::string, std::vector<std::string>>& folderBelow()
{
    static const std::map<std::string, std::vector<std::string>> below = {
        {"kernel",   {}},
        {"files",    {"kernel"}},
        {"language", {"kernel", "files"}},
        {"streams",  {"kernel", "files", "language"}},
        {"vdb",      {"kernel", "files", "language", "streams"}},
        {"module",   {"kernel", "files", "language", "streams"}},
    };
    return below;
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


// Start-up assembles every subsystem; anything else reaches up only to
// call a seam, whose real form comes with the later folder's own work.
TEST(Layering, SourcesIncludeOnlyTheirFolderAndThoseBelow)
{
    std::regex quoted(R"(#include\s+"([a-z]+)/[^"]+")");
    std::vector<std::string> upward;
    for (const auto& [folder, below] : folderBelow()) {
        for (const auto& e : fs::directory_iterator(fs::path(TS_SOURCE_DIR) / folder)) {
            std::string ext = e.path().extension().string();
            if (ext != ".h" && ext != ".cpp")
                continue;
            std::string name = e.path().filename().string();
            std::ifstream in(e.path());
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, m, quoted) || !folderBelow().count(m[1].str()))
                    continue;
                std::string to = m[1].str();
                if (to == folder || std::find(below.begin(), below.end(), to) != below.end())
                    continue;
                std::string header = line.substr(line.find('"') + 1);
                header = header.substr(0, header.find('"'));
                bool startUp = folder == "kernel" && name == "context.cpp";
                if (startUp || (ext == ".cpp" && isSeam(header)))
                    continue;
                std::string where = folder + "/" + name + ": " + line;
                if (std::find(kKnownUpward.begin(), kKnownUpward.end(), where) == kKnownUpward.end())
                    upward.push_back(where);
            }
        }
    }
    EXPECT_EQ(upward, std::vector<std::string>{});
}
