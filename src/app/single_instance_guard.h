#pragma once
// Makes sure only one instance of the desktop program runs per user and session, and
// hands a second instance's command line to the first.
//
// The guard is a Unix stream socket in the abstract namespace named after
// "Kestrova###Main###", the user id and $XDG_RUNTIME_DIR. The constructor first tries to
// connect: when a process of the same user answers, this is a second instance. When
// nothing answers (no socket, or one whose owner is gone: abstract sockets vanish with
// their process, so a crash leaves nothing stale behind) it binds the name and listens,
// and this is the first instance. Two processes starting at the same moment cannot both
// win: binding a taken name fails, and the loser connects again.
//
// Hand-over: the second instance sends the command line's bytes and a zero byte and
// waits for one reply byte; the first reads the text, replies at once, parses it with
// ParseCommandLine and gives the request to a CommandLineReceiver. Peers of another user
// are refused on both sides (SO_PEERCRED).
//
// POSIX only: the desktop program watches ListeningFd() with a QSocketNotifier and calls
// AcceptPending() when it becomes readable.

#include "app/command_line.h"

#include <span>
#include <string>

namespace kestrova {

class CommandLineReceiver {
public:
    virtual ~CommandLineReceiver() = default;
    // Called on the thread that calls AcceptPending(), after the sender was released.
    virtual void ReceiveCommandLine(const CommandLineRequest& request,
                                    const std::string& commandLine) = 0;
};

class SingleInstanceGuard {
public:
    // The name every guard of the program shares.
    static constexpr const char* kMutexName = "Kestrova###Main###";

    // Connects to the first instance, or becomes it. Throws std::runtime_error when
    // neither can be done (the name is held by a process of another user, or sockets
    // fail), with the reason in the message.
    SingleInstanceGuard();
    // The same with another base name, for tests that run several at once.
    explicit SingleInstanceGuard(const std::string& baseName);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    bool IsFirstInstance() const { return m_first; }

    // Second instance: sends `commandLine` and waits (at most `timeoutMs`) for the first
    // instance's reply. True when the reply came. Blocks.
    bool HandOver(const std::string& commandLine, int timeoutMs = 10000);

    // First instance: the listening socket (non-blocking), to watch for readability.
    int ListeningFd() const { return m_fd; }
    // First instance: takes every waiting connection, reads its command line (waiting at
    // most a short while for a slow sender), replies, and passes the parsed request to
    // `receiver`. Never blocks when nothing is waiting. Returns the number handed over.
    int AcceptPending(CommandLineReceiver& receiver);

    // How long AcceptPending waits for the bytes of a connected sender (2000 ms).
    void SetSenderTimeout(int milliseconds) { m_senderTimeoutMs = milliseconds; }

    // The abstract socket name used (without the leading zero byte), for diagnostics.
    const std::string& SocketName() const { return m_name; }

private:
    bool m_first = false;
    int m_fd = -1;
    std::string m_name;
    int m_senderTimeoutMs = 2000;
};

// The hand-over's bytes as they arrive from the second instance: a command line ended by a
// zero byte, at most kMaxHandOverBytes long. Appends what comes before a zero byte to
// `text`; Done once the zero byte came, More while it has not, TooLong past the limit (the
// sender is then dropped).
inline constexpr std::size_t kMaxHandOverBytes = 1024 * 1024;
enum class HandOverStep { More, Done, TooLong };
HandOverStep TakeHandOverBytes(std::string& text, std::span<const char> bytes);

} // namespace kestrova
