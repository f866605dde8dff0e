// An installation laid out in a scratch directory, and a context started
// on it: the install directory holds "common/english/zub20.rsd", so the
// start-up's search takes the scratch directory as the install
// directory, and the platform directory "_nti40/bin/" receives copies of
// the shared objects a test names.
//
//   InstallTree tree;
//   tree.addLibrary(TS_TEST_DRIVERS "/testdrv.so");
//   ASSERT_EQ(tree.start(), 0);
//   ... DRVR_bind(tree.gsv, "testdrv", ...) ...
//
// The context ends with the tree.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/context.h"
#include "kernel/msg.h"
#include "kernel/version.h"
#include "support/scratch_dir.h"
#include "support/test_context.h"

struct InstallTree {
    ScratchDir               dir;
    std::string              root;
    std::string              bin;
    std::vector<TestMessage> posted;
    UtlInitParams            params;
    GSV*                     gsv = nullptr;

    InstallTree() : root(dir.path), bin(dir.path + "/" TS_PLATFORM_DIR "/bin")
    {
        std::filesystem::create_directories(dir / "common/english");
        std::filesystem::create_directories(bin);
        std::ofstream(dir / "common/english/zub20.rsd").put('\n');
        std::memset(&params, 0, sizeof params);
        params.msgHandler = record;
        params.msgArg = (uintptr_t)this;
        params.appDir = root.c_str();
    }

    ~InstallTree()
    {
        if (gsv != nullptr)
            UTL_term(gsv, 1);
    }

    void addLibrary(const std::string& path, const std::string& as = "")
    {
        std::string name = as.empty() ? std::filesystem::path(path).filename().string() : as;
        std::filesystem::copy_file(path, bin + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Every message class is kept from then on.
    int16_t start()
    {
        int argc = 0;
        char* none[] = {nullptr};
        char** argv = none;
        int16_t status = UTL_init(&gsv, &argc, &argv, 0, &params);
        if (gsv != nullptr)
            MSG_setmask(gsv, 0x3FF);
        return status;
    }

    int count(int16_t number, int16_t cls = 0) const
    {
        int n = 0;
        for (const TestMessage& m : posted)
            if (m.number == number && (cls == 0 || m.cls == cls))
                n++;
        return n;
    }

    static int16_t record(GSV*, uintptr_t arg, int16_t cls, int16_t number, const char*,
                          const char* text)
    {
        ((InstallTree*)arg)->posted.push_back({cls, number, text ? text : ""});
        return 0;
    }
};
