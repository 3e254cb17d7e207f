#pragma once
// Fixtures of the e-mail and copy tests: preferences in memory, a dialog that records what
// it was shown and answers from a script, photos of a chosen size written on the spot, a
// recording stand-in for xdg-email, and what a written JPEG says about itself.

#include "../imaging/jpeg_test_files.h"
#include "app/message_dialog.h"
#include "app/preference_store.h"
#include "imaging/photo_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kestrova::test {

class MemoryPreferences final : public PreferenceStore {
public:
    bool Exists(const std::string& key) override { return m_values.count(key) != 0; }
    std::string ReadString(const std::string& key) override {
        return Exists(key) ? m_values[key] : std::string();
    }
    bool WriteString(const std::string& key, const std::string& text) override {
        m_values[key] = text;
        return true;
    }
    std::int32_t ReadInt(const std::string& key) override {
        return Exists(key) ? std::atoi(m_values[key].c_str()) : -1;
    }
    bool WriteInt(const std::string& key, std::int32_t value) override {
        m_values[key] = std::to_string(value);
        return true;
    }
    bool WriteBinary(const std::string&, const std::uint8_t*, std::size_t) override {
        return false;
    }
    bool ReadBinary(const std::string&, std::uint8_t*, std::size_t&) override { return false; }

private:
    std::map<std::string, std::string> m_values;
};

// Records every text; answers OK unless a Cancel is queued.
class RecordingDialog final : public MessageDialog {
public:
    bool Show(const std::string& text, bool withCancel) override {
        texts.push_back(text);
        if (!withCancel || answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> texts;
    std::deque<bool> answers;
};

// The comment segment every test photo carries, to see that copies keep it.
inline const std::string kTestPhotoComment = "kestrova test photo";

// A textured width x height JPEG at `quality` with a comment segment.
inline void WritePhoto(const std::filesystem::path& path, int width, int height, int quality = 90) {
    WriteFileBytes(path, ToString(WithSegments(MakeJpeg(width, height, quality),
                                               {Segment(0xFE, kTestPhotoComment)})));
}

// The first value of the first quantisation table: 11 for libjpeg's quality 65 (the
// standard table's 16 scaled by 70 %), 3 for quality 90.
inline int FirstQuantValue(const std::string& bytes) {
    for (std::size_t i = 2; i + 5 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == 0xFF &&
            static_cast<unsigned char>(bytes[i + 1]) == 0xDB)
            return static_cast<unsigned char>(bytes[i + 5]);
    }
    return -1;
}
inline constexpr int kQuality65FirstValue = 11;

struct WrittenJpeg {
    ImageSize size;
    int firstQuant = -1;
    bool keepsComment = false;
};
inline WrittenJpeg ReadWrittenJpeg(const std::filesystem::path& path) {
    const std::string bytes = ReadFileBytes(path);
    return {ReadPhotoDimensions(path.string()), FirstQuantValue(bytes),
            bytes.find(kTestPhotoComment) != std::string::npos};
}

// A stand-in for xdg-email placed first on PATH: each call writes its arguments
// (NUL-separated) into RECORD/call-N, refuses an attachment that is not a file (exit 2,
// as xdg-email does), and exits with the number in RECORD/exit when that file exists.
class FakeXdgEmail {
public:
    explicit FakeXdgEmail(const std::filesystem::path& root)
        : m_bin(root / "fake-bin"), m_record(root / "fake-record") {
        std::filesystem::create_directories(m_bin);
        std::filesystem::create_directories(m_record);
        const std::string script =
            "#!/bin/sh\n"
            "rec='" +
            m_record.string() +
            "'\n"
            "n=$(ls \"$rec\" | grep -c '^call-')\n"
            "printf '%s\\0' \"$@\" > \"$rec/call-$((n + 1))\"\n"
            "prev=\n"
            "for a in \"$@\"; do\n"
            "  if [ \"$prev\" = --attach ] && [ ! -f \"$a\" ]; then exit 2; fi\n"
            "  prev=$a\n"
            "done\n"
            "if [ -f \"$rec/exit\" ]; then exit $(cat \"$rec/exit\"); fi\n"
            "exit 0\n";
        WriteFileBytes(Program(), script);
        ::chmod(Program().c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        setenv("PATH", (m_bin.string() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakeXdgEmail() { setenv("PATH", m_oldPath.c_str(), 1); }
    FakeXdgEmail(const FakeXdgEmail&) = delete;
    FakeXdgEmail& operator=(const FakeXdgEmail&) = delete;

    std::string Program() const { return (m_bin / "xdg-email").string(); }
    const std::filesystem::path& Bin() const { return m_bin; }
    void ExitWith(int code) { WriteFileBytes(m_record / "exit", std::to_string(code)); }

    // The arguments of every call so far, in order.
    std::vector<std::vector<std::string>> Calls() const {
        std::vector<std::vector<std::string>> calls;
        for (int n = 1;; ++n) {
            const auto file = m_record / ("call-" + std::to_string(n));
            if (!std::filesystem::exists(file))
                break;
            std::vector<std::string> args;
            std::string current;
            for (const char c : ReadFileBytes(file)) {
                if (c == '\0') {
                    args.push_back(current);
                    current.clear();
                } else {
                    current += c;
                }
            }
            calls.push_back(args);
        }
        return calls;
    }

    // The values that follow `option` in one call.
    static std::vector<std::string> Values(const std::vector<std::string>& call,
                                           const std::string& option) {
        std::vector<std::string> values;
        for (std::size_t i = 0; i + 1 < call.size(); ++i) {
            if (call[i] == option)
                values.push_back(call[i + 1]);
        }
        return values;
    }

private:
    std::filesystem::path m_bin;
    std::filesystem::path m_record;
    std::string m_oldPath;
};

} // namespace kestrova::test
