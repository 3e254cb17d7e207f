#pragma once
// A memory card of a test's own: a file system made in an image file in the test's folder
// and mounted through a loop device (as root), so that a block device really comes and goes
// in the mount table when it is put in and taken out. ext2, since the kernels the tests run
// on may have no FAT driver (a card's own file system); what is tested is the same. Unmounted
// (lazily, so an open file cannot keep it; the loop device is freed with it) when the object
// goes away.

#include "discovery/device_import.h"
#include "platform/child_program.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kestrova::test {

class CardImage {
public:
    // An image of `megabytes` with the volume label `label`, not mounted yet.
    CardImage(const std::filesystem::path& image, const std::string& label, int megabytes)
        : m_image(image) {
        std::filesystem::create_directories(image.parent_path());
        std::ofstream(image, std::ios::binary).close();
        std::filesystem::resize_file(image, static_cast<std::uintmax_t>(megabytes) << 20);
        m_made =
            RunProgramAndWait({"mkfs.ext2", "-q", "-F", "-L", label, image.string()}).Succeeded();
    }
    ~CardImage() { TakeOut(); }
    CardImage(const CardImage&) = delete;
    CardImage& operator=(const CardImage&) = delete;

    bool Made() const { return m_made; }
    // Puts the card in at `where`: true once it is mounted. Loop devices are shared by the
    // machine, so a moment without a free one is waited out.
    bool PutIn(const std::filesystem::path& where) {
        std::filesystem::create_directories(where);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!RunProgramAndWait(
                    {"mount", "-t", "ext2", "-o", "loop", m_image.string(), where.string()})
                    .Succeeded()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m_where = where;
        return true;
    }
    // Takes the card out at once, as a reader's card pulled out: files open on it fail.
    void TakeOut() {
        if (!m_where.empty())
            ::umount2(m_where.c_str(), MNT_DETACH);
        m_where.clear();
    }
    const std::filesystem::path& Path() const { return m_where; }

private:
    std::filesystem::path m_image;
    std::filesystem::path m_where;
    bool m_made = false;
};

// The cards mounted below `folder` only: tests run side by side, and every test's cards
// show in the one mount table, so a test that looks for cards looks in its own folder.
inline std::function<std::vector<std::string>()> CardsBelow(const std::filesystem::path& folder) {
    return [prefix = folder.string() + "/"] {
        std::vector<std::string> own;
        for (std::string& card : MountedCards(false))
            if (card.compare(0, prefix.size(), prefix) == 0)
                own.push_back(std::move(card));
        return own;
    };
}

} // namespace kestrova::test

// Fails where mkfs.ext2 is missing (a tool the install step provides); skips where the
// machine gives no loop device to mount it on (not root, or a container without loop
// devices): a card coming and going is then still tested with the small tmpfs cards.
#define KESTROVA_REQUIRE_CARD(card, where)                                                         \
    do {                                                                                           \
        ASSERT_TRUE((card).Made()) << "mkfs.ext2 (e2fsprogs) could not make a card image";         \
        if (!(card).PutIn(where))                                                                  \
            GTEST_SKIP() << "this machine mounts no card image through a loop device";             \
    } while (false)
