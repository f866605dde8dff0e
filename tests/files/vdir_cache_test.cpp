// Sub-files through the page cache: registration, round trips over the
// header versions, write-back of a whole container, reset, sync, flags
// and the vector calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/vcm.h"
#include "files/vdir.h"
#include "kernel/gsv.h"
#include "kernel/port.h"
#include "support/channel_context.h"

namespace {

// Checks sub-files of a container file when they are read and written through the page cache. make
// builds a container in one of three layouts, sub and subOk open entries in it cached or not, and
// the tests compare the cached view with an uncached read, a reopened container or the raw file.
// Small cached writes wait in pages until a commit, an eviction or a container pass, so the point
// at which a test looks at the disk matters. Sub-files are closed before their container. The test
// bytes differ by seed and between neighbouring 1 KB blocks, so that a block put in the wrong
// place shows.
std::string pattern(int32_t n, int32_t seed)
{
    std::string s((size_t)n, '\0');
    for (int32_t i = 0; i < n; i++)
        s[(size_t)i] = (char)('A' + (i * 5 + seed * 11 + i / 1024) % 26);
    return s;
}


class VdirCacheTest : public ChannelTest {
protected:
    // A container: a plain file, or a cached shared-device channel.
    VctHandle container(const std::string& name, uint16_t access, bool cached = false)
    {
        VctHandle h = 0;
        // Kind 0 is a plain file, which is never cached, so a cached container has to be a shared
        // device.
        int32_t kind = cached ? (int32_t)VCT_DEVICE_VDEV | (int32_t)VCT_KIND_CACHED : 0;
        EXPECT_EQ(VCT_open(gsv, kind, &h, path(name).c_str(), access, 0, nullptr), 0) << name;
        return h;
    }

    int16_t sub(VctHandle k, const char* name, uint16_t access, bool cached, VctHandle* out,
                uint16_t flags = 0)
    {
        // The container reaches the open through the option list, which needs its end entry
        // because no length is passed.
        VctOption opts[] = {{VCT_OPTION_CONTAINER, (int32_t)k}, {VCT_OPTION_END, 0}};
        int32_t kind = (int32_t)VCT_KIND_VDIR | (cached ? (int32_t)VCT_KIND_CACHED : 0);
        return VCT_open(gsv, kind, out, name, access, flags, opts);
    }

    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. After
    // a failure the caller gets whatever handle the open left, and some tests check it for 0.
    VctHandle subOk(VctHandle k, const char* name, uint16_t access, bool cached)
    {
        VctHandle h = 0;
        EXPECT_EQ(sub(k, name, access, cached, &h), 0) << name;
        return h;
    }

    // Failures come back as marker strings, so that a comparison with the expected bytes fails and
    // shows which step went wrong. An empty sub-file is not read at all.
    std::string readAll(VctHandle h)
    {
        int32_t n = VCT_size(gsv, h);
        if (n < 0)
            return "<fail>";
        std::string s((size_t)n, '\0');
        int32_t r = n > 0 ? VCT_read(gsv, h, 0, n, s.data()) : 0;
        return r == n ? s : "<short>";
    }

    // Opens quietly, so probing for a name that is missing posts no message that a later check
    // would count.
    std::string readSub(VctHandle k, const char* name, bool cached = false)
    {
        VctHandle h = 0;
        if (sub(k, name, VCT_ACCESS_READ | VCT_ACCESS_QUIET, cached, &h) != 0)
            return "<none>";
        std::string s = readAll(h);
        VCT_close(gsv, h, 0);
        return s;
    }

    // Writes in pieces of every kind the cache treats apart: small ones,
    // whole pages, and runs past its direct threshold.
    void writePieces(VctHandle h, const std::string& data)
    {
        // One round of pieces covers 16058 bytes, and the last piece is cut to what is left. A
        // size of 1025, for instance, is written as 1, 700 and 324 bytes.
        static const int32_t pieces[] = {1, 700, 1024, 3000, 11000, 333};
        int32_t at = 0;
        for (int32_t i = 0; at < (int32_t)data.size(); i++) {
            int32_t n = pieces[i % 6];
            n = n < (int32_t)data.size() - at ? n : (int32_t)data.size() - at;
            ASSERT_EQ(VCT_write(gsv, h, at, n, data.data() + at), n) << at;
            at += n;
        }
    }

    // Registrations are found by the handle without its cached bit, so the cached and uncached
    // handle of one sub-file lead to the same record. Null means not registered.
    VcmFile* registered(VctHandle h)
    {
        VcmFile* f = nullptr;
        return VCM_fileFind(gsv, h & ~VCT_H_CACHED, &f) == 0 ? f : nullptr;
    }

    // A version-1 or -2 container, or the packed copy of a version-1 one.
    VctHandle make(const std::string& name, int32_t version,
                   const std::vector<std::pair<std::string, std::string>>& entries,
                   bool cached = false)
    {
        // A packed container is made by converting a version-1 one kept under another name. It is
        // then closed and opened again for update, with the cache if asked for.
        if (version == 3) {
            VctHandle src = make(name + ".src", 1, entries);
            VctHandle k = container(name, VCT_ACCESS_CREATE);
            EXPECT_EQ(VDIR_convert(gsv, k, src), 0);
            VCT_close(gsv, src, 0);
            VCT_close(gsv, k, 0);
            return container(name, VCT_ACCESS_UPDATE, cached);
        }
        // One KB of zeros with this tag at the front is enough for an empty version-2 container.
        if (version == 2) {
            std::string h(1024, '\0');
            h.replace(0, 4, "tWbd");
            put(path(name), h);
        }
        // The version-2 header was just put in the file, and a create open would empty it; version
        // 1 starts from that empty file.
        VctHandle k = container(name, version == 2 ? VCT_ACCESS_UPDATE : VCT_ACCESS_CREATE,
                                cached);
        for (const auto& [n, d] : entries) {
            // The create open is what makes the entry, so an entry with empty data exists too.
            // Writing uncached and closing leaves nothing registered when make returns.
            VctHandle h = subOk(k, n.c_str(), VCT_ACCESS_CREATE, false);
            EXPECT_EQ(VCT_write(gsv, h, 0, (int32_t)d.size(), d.data()), (int32_t)d.size());
            VCT_close(gsv, h, 0);
        }
        return k;
    }
};


// ---- registration ----

TEST_F(VdirCacheTest, CachedOpenRegistersWithTheEntrysSize)
{
    VctHandle k = make("c", 1, {{"a", pattern(3000, 1)}});
    VctHandle h = subOk(k, "a", VCT_ACCESS_UPDATE, true);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(h & VCT_H_CACHED);
    EXPECT_TRUE(h & VCT_H_VDIR);
    // Two separate bits: VCT_H_CACHED speaks of the sub-file, VCT_H_VDIR_CACHED of the container
    // it lives in.
    EXPECT_FALSE(h & VCT_H_VDIR_CACHED) << "the container is not cached";
    VcmFile* f = registered(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ((VctHandle)f->handle, h & ~VCT_H_CACHED);
    // size is what callers see, diskSize what the entry holds on disk. They agree here because
    // nothing has been written yet.
    EXPECT_EQ(f->size, 3000);
    EXPECT_EQ(f->diskSize, 3000);
    EXPECT_EQ(f->opens, 1);
    EXPECT_EQ(f->counter, 0);
    EXPECT_TRUE(f->flags & VCT_OPEN_CACHE);
    // A second open counts, and so does an uncached one while registered.
    VctHandle again = subOk(k, "a", VCT_ACCESS_READ, true);
    VctHandle plain = subOk(k, "a", VCT_ACCESS_READ, false);
    // The uncached open joins the registration that the first made, which brings the count to 3;
    // its close takes one off again.
    EXPECT_EQ(VCT_openCount(gsv, h), 3);
    EXPECT_EQ(VCT_close(gsv, plain, 0), 0);
    EXPECT_EQ(VCT_close(gsv, again, 0), 0);
    EXPECT_EQ(VCT_openCount(gsv, h), 1);
    EXPECT_EQ(VCT_close(gsv, h, 0), 0);
    EXPECT_EQ(registered(h), nullptr) << "the last close leaves the cache";
    // Without a registration an uncached open and close count nothing.
    plain = subOk(k, "a", VCT_ACCESS_READ, false);
    EXPECT_EQ(registered(plain), nullptr);
    VCT_close(gsv, plain, 0);
    VCT_close(gsv, k, 0);
}

TEST_F(VdirCacheTest, CreateEmptiesOnlyWhatNoOtherOpenHolds)
{
    VctHandle k = make("c", 1, {{"a", pattern(3000, 1)}});
    VctHandle h = subOk(k, "a", VCT_ACCESS_CREATE, true);
    // No other open holds the entry, so the create mode takes effect at once, on the disk size as
    // well as on the visible one.
    EXPECT_EQ(VCT_size(gsv, h), 0);
    EXPECT_EQ(registered(h)->diskSize, 0);
    ASSERT_EQ(VCT_write(gsv, h, 0, 5, "fresh"), 5);
    ASSERT_EQ(VCT_sync(gsv, h, VCT_SYNC_COMMIT), 0);
    // A create open of the shared sub-file keeps what the first holds.
    VctHandle other = subOk(k, "a", VCT_ACCESS_CREATE, true);
    EXPECT_EQ(readAll(other), "fresh");
    VCT_close(gsv, other, 0);
    VCT_close(gsv, h, 0);
    EXPECT_EQ(readSub(k, "a"), "fresh");
    VCT_close(gsv, k, 0);
}

TEST_F(VdirCacheTest, CloseOfOneOfTwoOpensKeepsTheData)
{
    VctHandle k = make("c", 1, {});
    VctHandle a = subOk(k, "a", VCT_ACCESS_UPDATE, true);
    VctHandle b = subOk(k, "a", VCT_ACCESS_UPDATE, true);
    std::string data = pattern(5000, 2);
    ASSERT_EQ(VCT_write(gsv, a, 0, 5000, data.data()), 5000);
    // This is not the last close, so the registration stays and the 5000 uncommitted bytes must
    // still be readable through b.
    ASSERT_EQ(VCT_close(gsv, a, 0), 0);
    ASSERT_NE(registered(b), nullptr);
    EXPECT_EQ(VCT_openCount(gsv, b), 1);
    EXPECT_EQ(readAll(b), data);
    ASSERT_EQ(VCT_write(gsv, b, 5000, 3, "end"), 3);
    // The last close commits, so the uncached read that follows finds all 5003 bytes.
    ASSERT_EQ(VCT_close(gsv, b, VCT_SYNC_COMMIT), 0);
    EXPECT_EQ(readSub(k, "a"), data + "end");
    VCT_close(gsv, k, 0);
}


// ---- data ----

// Written cached, committed, then read back uncached, cached and after
// the container is opened again; with the container plain and cached.
TEST_F(VdirCacheTest, RoundTripsOverEveryVersion)
{
    // Sizes around the edges: a single byte, one short of a page, one over, a single byte past the
    // first 15 blocks, and two well beyond.
    const int32_t sizes[] = {1, 1023, 1025, 15 * 1024 + 1, 20 * 1024 + 3, 60000};
    for (bool cachedContainer : {false, true}) {
        for (int32_t version = 1; version <= 3; version++) {
            std::string name = "v" + std::to_string(version) + (cachedContainer ? "c" : "p");
            // Packed entries cannot grow: they are made at their size first.
            std::vector<std::pair<std::string, std::string>> start;
            for (int32_t i = 0; i < 6; i++)
                start.push_back({"s" + std::to_string(i),
                                 version == 3 ? std::string((size_t)sizes[i], '.') : ""});
            VctHandle k = make(name, version, start, cachedContainer);
            for (int32_t i = 0; i < 6; i++) {
                VctHandle h = subOk(k, start[(size_t)i].first.c_str(), VCT_ACCESS_UPDATE, true);
                ASSERT_NE(h, 0u);
                EXPECT_EQ((h & VCT_H_VDIR_CACHED) != 0, cachedContainer);
                // The pieces are read back before the commit, so this first comparison sees bytes
                // that may still be only in pages.
                writePieces(h, pattern(sizes[i], i));
                EXPECT_EQ(readAll(h), pattern(sizes[i], i)) << name << " cached " << i;
                ASSERT_EQ(VCT_sync(gsv, h, VCT_SYNC_COMMIT), 0) << name << " " << i;
                VCT_close(gsv, h, 0);
            }
            for (int32_t i = 0; i < 6; i++) {
                const char* n = start[(size_t)i].first.c_str();
                // The strings are compared first and the result is checked as a flag, so a failure
                // does not print up to 60000 bytes twice.
                EXPECT_EQ(readSub(k, n) == pattern(sizes[i], i), true) << name << " " << i;
                EXPECT_EQ(readSub(k, n, true) == pattern(sizes[i], i), true) << name << " " << i;
            }
            // Commits the container's own pages. The reopen is uncached, so the last round reads
            // what really reached the file.
            ASSERT_EQ(VCT_close(gsv, k, VCT_SYNC_COMMIT), 0);
            k = container(name, VCT_ACCESS_READ);
            for (int32_t i = 0; i < 6; i++)
                EXPECT_EQ(readSub(k, start[(size_t)i].first.c_str()) == pattern(sizes[i], i),
                          true)
                    << name << " reopened " << i;
            VCT_close(gsv, k, 0);
        }
    }
}

// ---- growth ----

struct GrowthCase {
    const char* what;
    int32_t     version;
    bool        contiguous;     // a version-2 entry stored from one block on
    // Where this is false, the growths below must be refused with VDIR_CANNOT_GROW and the size
    // must stay 3000.
    bool        grows;
};

const GrowthCase kGrowthCases[] = {
    {"version 1", 1, false, true},
    {"version 2 with a block table", 2, false, true},
    {"contiguous version 2", 2, true, false},
    {"packed", 3, false, false},
};

// One way past the size s of a cached sub-file: 0 when taken (and then
// applied to the model of the bytes), else the status.
struct Growth {
    const char* what;
    int32_t (*apply)(GSV* gsv, VctHandle h, int32_t s, std::string* model);
};

// Extends the string with zeros before replacing, because a gap in a file reads as zeros and
// replace cannot start past the end. Two bytes written at 5 into a model of 3 make it 7 long, with
// bytes 3 and 4 zero.
void modelWrite(std::string* model, int32_t at, const std::string& d)
{
    if ((size_t)at + d.size() > model->size())
        model->resize((size_t)at + d.size(), '\0');
    model->replace((size_t)at, d.size(), d);
}

// The model follows only a complete write, so after a refusal it still holds what the sub-file
// must hold.
int32_t writeAt(GSV* gsv, VctHandle h, int32_t at, const std::string& d, std::string* model)
{
    int32_t r = VCT_write(gsv, h, at, (int32_t)d.size(), d.data());
    if (r == (int32_t)d.size())
        modelWrite(model, at, d);
    return r == (int32_t)d.size() ? 0 : r;
}

// VCT_setSize answers the size it reached, so a result other than t is passed on as the status.
int32_t sizeTo(GSV* gsv, VctHandle h, int32_t t, std::string* model)
{
    int32_t r = VCT_setSize(gsv, h, t, VCT_SIZE_ABSOLUTE);
    if (r == t)
        model->resize((size_t)t, '\0');
    return r == t ? 0 : r;
}

// The order matters, since the growths pile up on one handle. From 3000 an entry that grows goes
// to 3003, 3004, 12100, 12110, 20302 and, with the last page filled up, 20480.
const Growth kGrowths[] = {
    {"a write across the end",
     [](GSV* g, VctHandle h, int32_t s, std::string* m) {
         // Two bytes fall inside the size and three beyond it. A refusal has to drop all five, not
         // keep the two that fit.
         return writeAt(g, h, s - 2, "xyzzy", m);
     }},
    {"a write at the end",
     [](GSV* g, VctHandle h, int32_t s, std::string* m) { return writeAt(g, h, s, "+", m); }},
    {"a write past the direct threshold",
     [](GSV* g, VctHandle h, int32_t, std::string* m) {
         // Large enough to leave the page path, so the size check has to stand on the direct path
         // as well.
         return writeAt(g, h, 100, pattern(12000, 5), m);
     }},
    {"a small size change",
     [](GSV* g, VctHandle h, int32_t s, std::string* m) { return sizeTo(g, h, s + 10, m); }},
    {"a size change past the slack",
     [](GSV* g, VctHandle h, int32_t s, std::string* m) { return sizeTo(g, h, s + 8192, m); }},
    {"a page given back with bytes past the end",
     [](GSV* g, VctHandle h, int32_t s, std::string* m) {
         // The page that holds the end of the data. With s at 3000 that is page 2048, with 952
         // bytes of data and room for 72 more.
         int32_t page = s & ~1023;
         void* mem = nullptr;
         uintptr_t token = 0;
         int16_t st = VCT_getPage(g, h, page, 0, &mem, &token);
         if (st != 0)
             return (int32_t)st;
         std::string d((size_t)(1024 - (s - page)), 'P');
         std::memcpy(static_cast<char*>(mem) + (s - page), d.data(), d.size());
         // Giving the page back with a length of 1024 claims the bytes past the end, which is what
         // makes this a growth.
         st = VCT_releasePage(g, h, page, 1024, VCT_PAGE_MODIFIED, mem, token);
         if (st == 0)
             modelWrite(m, s, d);
         return (int32_t)st;
     }},
};

// A version-2 container whose entry "a" is contiguous from block 1.
std::string contiguousImage(const std::string& data)
{
    // One KB of header and then whole KBs for the data, so the container ends on a block bound.
    std::string image((size_t)(1 + VDIR_kbs((int64_t)data.size())) * 1024, '\0');
    image.replace(0, 4, "tWbd");
    // The entry record starts at byte 64 with its name. The explicit length keeps the zeros:
    // without it the string would be just "a", and replacing four bytes by one would shift
    // everything behind it.
    image.replace(64, 4, std::string("a\0\0\0", 4));
    PORT_put32(&image[68], (uint32_t)data.size());
    PORT_put16(&image[76], VDIR_CONTIGUOUS);
    // Block 1 begins at byte 1024, directly behind the header, and that is where the data is
    // placed below.
    PORT_put16(&image[78], 1);
    image.replace(1024, data.size(), data);
    return image;
}

// A cached sub-file that cannot grow refuses every way past its size at
// once, with what an uncached write there posts, and loses nothing; one
// that can grows every way. Writes inside the size go through the pages.
TEST_F(VdirCacheTest, GrowthPastTheSizeIsRefusedAtOnceWhereTheEntryCannotGrow)
{
    const std::string data = pattern(3000, 6);
    const std::string next = pattern(500, 7);
    for (bool cachedContainer : {false, true}) {
        for (const GrowthCase& c : kGrowthCases) {
            std::string name = std::string("g") + std::to_string(c.version) +
                               (c.contiguous ? "c" : "") + (cachedContainer ? "k" : "");
            std::string why = std::string(c.what) + (cachedContainer ? ", cached container" : "");
            VctHandle k = 0;
            // The handmade container holds "a" alone, which is why the check of "b" further down
            // leaves this case out.
            if (c.contiguous) {
                put(path(name), contiguousImage(data));
                k = container(name, VCT_ACCESS_UPDATE, cachedContainer);
            } else {
                k = make(name, c.version, {{"a", data}, {"b", next}}, cachedContainer);
            }
            if (!c.grows) {
                // What the cached sub-file must answer: the uncached one's.
                VctHandle u = subOk(k, "a", VCT_ACCESS_UPDATE, false);
                // The uncached refusal posts a message of its own. The counts below start from a
                // fresh reading, so it does not disturb them.
                ASSERT_EQ(VCT_write(gsv, u, 2998, 5, "xyzzy"), VDIR_CANNOT_GROW) << why;
                VCT_close(gsv, u, 0);
            }

            VctHandle h = subOk(k, "a", VCT_ACCESS_UPDATE, true);
            ASSERT_NE(h, 0u) << why;
            std::string model = data;
            for (const Growth& g : kGrowths) {
                // Each refusal must post exactly one message, so the count is taken anew before
                // every growth.
                int before = TEST_posted(gsv, VDIR_CANNOT_GROW);
                int32_t st = g.apply(gsv, h, VCT_size(gsv, h), &model);
                if (c.grows) {
                    EXPECT_EQ(st, 0) << why << ": " << g.what;
                    continue;
                }
                EXPECT_EQ(st, VDIR_CANNOT_GROW) << why << ": " << g.what;
                EXPECT_EQ(TEST_posted(gsv, VDIR_CANNOT_GROW), before + 1) << why << ": " << g.what;
                EXPECT_EQ(VCT_size(gsv, h), 3000) << why << ": " << g.what;
            }
            // No entry reaches the container's limit, cached or not.
            int32_t s = VCT_size(gsv, h);
            // This byte would end exactly at VDIR_LIMIT, which is already too far. An entry that
            // cannot grow answers that first; one that can gets as far as the range check.
            EXPECT_EQ(VCT_write(gsv, h, VDIR_LIMIT - 1, 1, "x"),
                      c.grows ? VDIR_RANGE : VDIR_CANNOT_GROW)
                << why;
            EXPECT_EQ(VCT_size(gsv, h), s) << why;
            EXPECT_EQ(readAll(h) == model, true) << why;

            // Inside the size: into the pages, the file untouched until
            // the commit.
            std::string raw = contents(path(name)).substr(1024, 3);
            ASSERT_EQ(writeAt(gsv, h, 0, "NEW", &model), 0) << why;
            // Bytes 2997 to 2999 end at the original size, so the write is allowed even where
            // nothing may grow.
            ASSERT_EQ(writeAt(gsv, h, 2997, "END", &model), 0) << why;
            EXPECT_EQ(contents(path(name)).substr(1024, 3), raw) << why;
            ASSERT_EQ(VCT_sync(gsv, h, VCT_SYNC_COMMIT), 0) << why;
            ASSERT_EQ(VCT_close(gsv, h, 0), 0) << why;
            ASSERT_EQ(VCT_close(gsv, k, VCT_SYNC_COMMIT), 0) << why;

            k = container(name, VCT_ACCESS_READ);
            EXPECT_EQ(readSub(k, "a") == model, true) << why;
            if (!c.grows) {
                // None of the refused growths may have left a byte behind: 3 new bytes, 2994 old
                // ones and 3 new ones make the original 3000.
                EXPECT_EQ(model, "NEW" + data.substr(3, 2994) + "END") << why;
            }
            if (!c.contiguous) {
                // The entry next to "a" must come through the other's growth unchanged.
                EXPECT_EQ(readSub(k, "b"), next) << why;
            }
            VCT_close(gsv, k, 0);
        }
    }
}

// A cache of 32 pages over many sub-files: eviction writes whole
// containers, and everything still lands in the right blocks.
TEST_F(VdirCacheTest, EvictionWritesSubFilesToTheirBlocks)
{
    // The page count is fixed when the channels start, so the running state is ended before
    // VCT_init is called with 32.
    VCT_term(gsv, nullptr);
    ASSERT_EQ(VCT_init(gsv, 0, 32), 0);
    for (bool cachedContainer : {false, true}) {
        std::string name = cachedContainer ? "ec" : "ep";
        VctHandle k = container(name, VCT_ACCESS_CREATE, cachedContainer);
        VctHandle h[6];
        for (int32_t i = 0; i < 6; i++)
            h[i] = subOk(k, ("e" + std::to_string(i)).c_str(), VCT_ACCESS_CREATE, true);
        // 126 dirty pages through 32, interleaved so that the files'
        // blocks alternate.
        const int32_t size = 20 * 1024 + 5;
        // Each round gives all six files their next 700 bytes. 29 rounds reach 20300, and the last
        // one writes the 185 bytes that remain.
        for (int32_t at = 0; at < size; at += 700)
            for (int32_t i = 0; i < 6; i++) {
                std::string d = pattern(size, i).substr((size_t)at, 700);
                ASSERT_EQ(VCT_write(gsv, h[i], at, (int32_t)d.size(), d.data()),
                          (int32_t)d.size());
            }
        for (int32_t i = 0; i < 6; i++)
            ASSERT_EQ(VCT_close(gsv, h[i], VCT_SYNC_COMMIT), 0) << i;
        ASSERT_EQ(VCT_close(gsv, k, VCT_SYNC_COMMIT), 0);
        // Opened again uncached, so the comparison cannot be satisfied by pages that are still in
        // memory.
        k = container(name, VCT_ACCESS_READ);
        for (int32_t i = 0; i < 6; i++)
            EXPECT_EQ(readSub(k, ("e" + std::to_string(i)).c_str()) ==
                          pattern(20 * 1024 + 5, i),
                      true)
                << name << " " << i;
        VCT_close(gsv, k, 0);
    }
}

// A whole-container pass writes the sub-files' data and then the
// container's own pages; each entry ends where its data does.
TEST_F(VdirCacheTest, ContainerPassGivesExactSizes)
{
    // The entries are made at full size first and then overwritten, because packed ones cannot
    // grow.
    for (int32_t version : {1, 3}) {
        std::string name = "w" + std::to_string(version);
        VctHandle k = make(name, version,
                           {{"a", std::string(1500, '.')}, {"b", std::string(2500, '.')}}, true);
        VctHandle a = subOk(k, "a", VCT_ACCESS_UPDATE, true);
        VctHandle b = subOk(k, "b", VCT_ACCESS_UPDATE, true);
        ASSERT_EQ(VCT_write(gsv, a, 0, 1500, pattern(1500, 1).data()), 1500);
        ASSERT_EQ(VCT_write(gsv, b, 0, 2500, pattern(2500, 2).data()), 2500);
        EXPECT_EQ(VCM_containerFlush(gsv, a & ~VCT_H_CACHED, 0), 0) << "all but the last pages";
        // The second pass takes the container's handle, derived from a sub-file's, and also writes
        // the last pages.
        ASSERT_EQ(VCM_containerFlush(gsv, VDIR_container(a), 1), 0);
        // The exact byte size and not 2048: flushing a partly filled last page must not round the
        // entry up.
        EXPECT_EQ(registered(a)->diskSize, 1500);
        EXPECT_EQ(registered(b)->diskSize, 2500);
        // Nothing is left dirty: the bytes are in the file.
        VctHandle plain = container(name, VCT_ACCESS_READ);
        EXPECT_EQ(readSub(plain, "a"), pattern(1500, 1)) << version;
        EXPECT_EQ(readSub(plain, "b"), pattern(2500, 2)) << version;
        VCT_close(gsv, plain, 0);
        VCT_close(gsv, a, 0);
        VCT_close(gsv, b, 0);
        VCT_close(gsv, k, 0);
    }
}

TEST_F(VdirCacheTest, CachedContainerGrowsOnlyLogically)
{
    VctHandle k = container("g", VCT_ACCESS_CREATE, true);
    VctHandle h = subOk(k, "a", VCT_ACCESS_CREATE, false);
    // Everything before 16 KB is a hole and takes no blocks, so the container holds 3 KB rather
    // than 18.
    ASSERT_EQ(VCT_write(gsv, h, 16 * 1024, 10, "0123456789"), 10);
    // Header, the data block and the indirect block it needs.
    EXPECT_EQ(VCT_size(gsv, k), 3 * 1024);
    VcmFile* f = registered(k);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, 3 * 1024);
    // The visible size runs ahead of the file until the commit on close brings it to the full 3072
    // bytes.
    EXPECT_LT(f->diskSize, f->size) << "the header and the indirect block are only in pages";
    VCT_close(gsv, h, 0);
    ASSERT_EQ(VCT_close(gsv, k, VCT_SYNC_COMMIT), 0);
    EXPECT_EQ(contents(path("g")).size(), 3u * 1024);
    k = container("g", VCT_ACCESS_READ);
    EXPECT_EQ(readSub(k, "a"), std::string(16 * 1024, '\0') + "0123456789");
    VCT_close(gsv, k, 0);
}

TEST_F(VdirCacheTest, ConvertCopiesWhatIsOnlyInPages)
{
    VctHandle src = make("s", 1, {{"a", "old"}});
    VctHandle h = subOk(src, "a", VCT_ACCESS_UPDATE, true);
    // One byte longer than "old", and not committed. A conversion that read the file instead of
    // the pages would copy the old text.
    ASSERT_EQ(VCT_write(gsv, h, 0, 4, "new!"), 4);
    VctHandle k = container("p", VCT_ACCESS_CREATE);
    ASSERT_EQ(VDIR_convert(gsv, k, src), 0);
    EXPECT_EQ(readSub(k, "a"), "new!");
    EXPECT_EQ(VCT_openCount(gsv, h), 1) << "the copy's open is given back";
    VCT_close(gsv, h, 0);
    VCT_close(gsv, k, 0);
    VCT_close(gsv, src, 0);
}


// ---- reset, sync, flags ----

TEST_F(VdirCacheTest, ResetDropsRegisteredPagesAndKeepsTheNewestHeaderBytes)
{
    for (bool cachedContainer : {false, true}) {
        std::string name = cachedContainer ? "cc" : "cp";
        VctHandle k = make(name, 1, {{"t1", pattern(5000, 1)}, {"$$$", pattern(600, 2)}},
                           cachedContainer);
        VctHandle t = subOk(k, "t1", VCT_ACCESS_UPDATE, true);
        VctHandle d = subOk(k, "$$$", VCT_ACCESS_UPDATE, true);
        ASSERT_EQ(VCT_write(gsv, t, 0, 3, "xyz"), 3);
        EXPECT_EQ(readAll(t), "xyz" + pattern(5000, 1).substr(3));
        // Stays in a page, so the reset must take the newest bytes from the cache and not the
        // older ones from the file.
        ASSERT_EQ(VCT_write(gsv, d, 0, 4, "HEAD"), 4);
        ASSERT_EQ(VDIR_reset(gsv, k), 0);
        // Committed: the file itself holds the new header.
        std::string raw = contents(path(name));
        ASSERT_GE(raw.size(), 1024u);
        // Entry records lie 60 bytes apart from byte 64, with the size 4 bytes in. The reset
        // leaves "t1" at 0 and cuts "$$$" to 256.
        EXPECT_EQ(PORT_get32(&raw[64 + 4]), 0u) << name;
        EXPECT_EQ(PORT_get32(&raw[124 + 4]), 256u) << name;
        EXPECT_EQ(VCT_size(gsv, t), 0);
        EXPECT_EQ(registered(t)->diskSize, 0);
        // The 4 bytes written above and 252 of the original make up the 256 that are kept.
        std::string kept = "HEAD" + pattern(600, 2).substr(4, 252);
        EXPECT_EQ(readAll(d), kept);
        EXPECT_EQ(readSub(k, "$$$"), kept);
        EXPECT_EQ(readSub(k, "t1"), "");
        // No page of the old bytes comes back.
        ASSERT_EQ(VCT_write(gsv, t, 4000, 5, "again"), 5);
        EXPECT_EQ(readAll(t), std::string(4000, '\0') + "again");
        ASSERT_EQ(VCT_close(gsv, t, VCT_SYNC_COMMIT), 0);
        VCT_close(gsv, d, 0);
        EXPECT_EQ(readSub(k, "t1"), std::string(4000, '\0') + "again");
        VCT_close(gsv, k, 0);
    }
}

TEST_F(VdirCacheTest, ReopenSyncDropsPagesButKeepsTheData)
{
    for (bool cachedContainer : {false, true}) {
        std::string name = cachedContainer ? "rc" : "rp";
        VctHandle k = make(name, 1, {{"a", "abc"}}, cachedContainer);
        VctHandle h = subOk(k, "a", VCT_ACCESS_UPDATE, true);
        // Appended behind "abc" and not committed: 3 + 2000 bytes that the reopen must write out
        // before it drops the pages.
        ASSERT_EQ(VCT_write(gsv, h, 3, 2000, pattern(2000, 3).data()), 2000);
        // An uncached writer changes the header in the container's pages.
        VctHandle u = subOk(k, "b", VCT_ACCESS_CREATE, false);
        ASSERT_EQ(VCT_write(gsv, u, 0, 2, "bb"), 2);
        VCT_close(gsv, u, 0);
        ASSERT_EQ(VCT_sync(gsv, h, VCT_SYNC_REOPEN), 0);
        EXPECT_EQ(VCT_size(gsv, h), 2003);
        EXPECT_EQ(readAll(h), "abc" + pattern(2000, 3));
        EXPECT_EQ(readSub(k, "b"), "bb") << name;
        // The same request made to the VDIR class directly, with the cached bit taken off. Changes
        // held in the container's pages must survive this way too.
        EXPECT_EQ(VDIR_sync(gsv, &VdirClass, h & ~VCT_H_CACHED, VCT_SYNC_REOPEN), 0);
        EXPECT_EQ(readSub(k, "b"), "bb") << name;
        VCT_close(gsv, h, 0);
        VCT_close(gsv, k, 0);
    }
}

TEST_F(VdirCacheTest, SetFlagsReachTheSubFileAndTheContainer)
{
    VctHandle k = make("c", 1, {{"a", "abc"}}, true);
    VctHandle h = subOk(k, "a", VCT_ACCESS_UPDATE, true);
    VctHandle plain = subOk(k, "b", VCT_ACCESS_CREATE, false);
    // -1 in the access place means no access change, and then the flag stays with the sub-file and
    // does not reach the container.
    ASSERT_EQ(VCT_setFlags(gsv, h, -1, VCM_F_KEEP_DIRTY, 1), 0);
    EXPECT_TRUE(registered(h)->flags & VCM_F_KEEP_DIRTY);
    EXPECT_FALSE(registered(k)->flags & VCM_F_KEEP_DIRTY);
    ASSERT_EQ(VCT_setFlags(gsv, h, -1, VCM_F_KEEP_DIRTY, 0), 0);
    EXPECT_FALSE(registered(h)->flags & VCM_F_KEEP_DIRTY);
    EXPECT_EQ(VCT_setFlags(gsv, plain, -1, VCM_F_KEEP_DIRTY, 1), TS_FAIL) << "not registered";
    // An access word goes to the container with the same mask.
    ASSERT_EQ(VCT_setFlags(gsv, plain, VCT_ACCESS_UPDATE, VCM_F_SLOW_DIRTY, 1), TS_FAIL);
    ASSERT_EQ(VDIR_setFlags(gsv, &VdirClass, h & ~VCT_H_CACHED, VCT_ACCESS_UPDATE,
                            VCM_F_SLOW_DIRTY, 1),
              0);
    EXPECT_TRUE(registered(h)->flags & VCM_F_SLOW_DIRTY);
    EXPECT_TRUE(registered(k)->flags & VCM_F_SLOW_DIRTY);
    // With -1 for the flags there is nothing to set on the sub-file, so the missing registration
    // is no failure.
    EXPECT_EQ(VDIR_setFlags(gsv, &VdirClass, plain, VCT_ACCESS_UPDATE, -1, 0), 0);
    VCT_close(gsv, plain, 0);
    VCT_close(gsv, h, 0);
    VCT_close(gsv, k, 0);
}


// ---- vector calls ----

struct VectorCase {
    const char*          what;
    std::vector<int32_t> offsets;   // each item reads or writes its length
    std::vector<int32_t> lengths;
};

// The entries are 20 KB long. The 30 KB item lies past that on purpose: it is a hole for entries
// that can grow and out of range for packed ones.
const VectorCase kVectorCases[] = {
    {"whole KBs across the indirect block",
     {0, 14 * 1024, 15 * 1024, 2048},
     {1024, 1024, 1024, 10}},
    {"a hole", {1024, 30 * 1024}, {1024, 1024}},
    {"not aligned", {100, 5000}, {50, 2000}},
    {"one item", {2048}, {1024}},
};

TEST_F(VdirCacheTest, ReadvAnswersWhatReadDoes)
{
    std::string data = pattern(20 * 1024, 4);
    for (int32_t version = 1; version <= 3; version++) {
        std::string name = "r" + std::to_string(version);
        VctHandle k = make(name, version, {{"a", data}});
        VctHandle h = subOk(k, "a", VCT_ACCESS_READ, false);
        if (version != 3) {
            // A hole inside the size.
            VCT_close(gsv, h, 0);
            h = subOk(k, "a", VCT_ACCESS_UPDATE, false);
            // One byte at 31 KB stretches the size past block 30 without writing it, so the item
            // at 30 KB reads a hole inside the size.
            ASSERT_EQ(VCT_write(gsv, h, 31 * 1024, 1, "!"), 1);
        }
        for (const VectorCase& c : kVectorCases) {
            // A packed entry stays at 20 KB, so it has no hole to read.
            if (version == 3 && std::string(c.what) == "a hole")
                continue;
            std::vector<std::string> got, want;
            std::vector<VctIoItem> items;
            for (size_t i = 0; i < c.offsets.size(); i++) {
                // Different fill letters: a call that reports success without storing anything
                // leaves the two strings unequal.
                got.emplace_back((size_t)c.lengths[i], 'x');
                want.emplace_back((size_t)c.lengths[i], 'y');
                ASSERT_EQ(VCT_read(gsv, h, c.offsets[i], c.lengths[i], want.back().data()),
                          c.lengths[i]);
            }
            // Pointers are taken after got is complete. A string as short as 10 bytes may be
            // stored inside the object itself and would move if the vector still grew.
            for (size_t i = 0; i < c.offsets.size(); i++)
                items.push_back({c.offsets[i], c.lengths[i], got[i].data(), nullptr});
            ASSERT_EQ(VCT_readv(gsv, h, items.data(), (int32_t)items.size()), 0) << c.what;
            for (size_t i = 0; i < c.offsets.size(); i++) {
                EXPECT_EQ(got[i], want[i]) << version << " " << c.what << " " << i;
                EXPECT_EQ(items[i].offset, c.offsets[i]) << "the caller's items stay";
            }
        }
        if (version == 3) {
            std::string b(1024, 'x');
            // The first item is fine and the second starts right at the end of the 20 KB entry.
            // One bad item fails the whole call.
            VctIoItem out[] = {{0, 1024, b.data(), nullptr}, {20 * 1024, 1024, b.data(), nullptr}};
            EXPECT_EQ(VCT_readv(gsv, h, out, 2), TS_FAIL) << "outside the packed entry";
        }
        VCT_close(gsv, h, 0);
        VCT_close(gsv, k, 0);
    }
}

TEST_F(VdirCacheTest, WritevLeavesWhatWriteWould)
{
    for (int32_t version = 1; version <= 3; version++) {
        std::string name = "w" + std::to_string(version);
        std::string dots(20 * 1024, '.');
        // Two entries with equal contents: "a" gets the vector call, "b" the same items one by
        // one, and the two must stay equal. Changes carry over from case to case in both.
        VctHandle k = make(name, version, {{"a", dots}, {"b", dots}});
        for (const VectorCase& c : kVectorCases) {
            VctHandle v = subOk(k, "a", VCT_ACCESS_UPDATE, false);
            VctHandle w = subOk(k, "b", VCT_ACCESS_UPDATE, false);
            std::vector<std::string> bytes;
            std::vector<VctIoItem> items;
            bool fits = true;
            for (size_t i = 0; i < c.offsets.size(); i++) {
                bytes.push_back(pattern(c.lengths[i], (int32_t)i + 7));
                // One item past 20 KB is enough: in the hole case 30 KB + 1 KB ends at 31744,
                // beyond 20480.
                fits = fits && c.offsets[i] + c.lengths[i] <= 20 * 1024;
            }
            for (size_t i = 0; i < c.offsets.size(); i++)
                items.push_back({c.offsets[i], c.lengths[i], nullptr, bytes[i].data()});
            int16_t st = VCT_writev(gsv, v, items.data(), (int32_t)items.size());
            if (version == 3 && !fits) {
                // "b" gets no writes here. The later cases compare the whole entries, so a refused
                // call that had already stored its first item would be noticed there.
                EXPECT_NE(st, 0) << c.what;
            } else {
                ASSERT_EQ(st, 0) << version << " " << c.what;
                for (size_t i = 0; i < c.offsets.size(); i++) {
                    EXPECT_EQ(items[i].offset, c.offsets[i]) << "the caller's items stay";
                    ASSERT_EQ(VCT_write(gsv, w, c.offsets[i], c.lengths[i], bytes[i].data()),
                              c.lengths[i]);
                }
                EXPECT_EQ(VCT_size(gsv, v), VCT_size(gsv, w)) << version << " " << c.what;
                // Compares everything, holes included, and not just the ranges written.
                EXPECT_EQ(readAll(v) == readAll(w), true) << version << " " << c.what;
            }
            VCT_close(gsv, v, 0);
            VCT_close(gsv, w, 0);
        }
        VCT_close(gsv, k, 0);
    }
}

}  // namespace
