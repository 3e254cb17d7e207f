// A 1 MB GET over loopback: `kestrova-cli fetch --direct URL` against `curl` fetching the
// same URL from the same in-process server, each started as a whole process, the median of
// several runs each. Prints both times and their ratio (goal: at most 2.0).
//   bench_net_fetch [PATH-TO-kestrova-cli] [RUNS]

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts a small HTTP server on a thread of its own, then runs two command-line clients against it
// in turn and compares their middle times. The server holds the complete response in memory and
// handles one connection at a time. Each client is a separate process, timed from just before it
// is spawned until it has been waited for, so start-up and exit count as well as the transfer. The
// server must be listening before its URL is asked for, and it outlives the timed runs because it
// is a local of main.
extern char** environ;

namespace {

constexpr std::size_t kBodyBytes = 1024 * 1024;

// Answers every connection with the same 1 MB body, then closes it.
class BodyServer {
public:
    BodyServer() {
        m_body = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 std::to_string(kBodyBytes) + "\r\nConnection: close\r\n\r\n";
        // The headers are already in m_body, so Run sends the whole response from one buffer. The
        // body repeats a to z: byte 27 is 'b', as 27 % 26 is 1.
        for (std::size_t i = 0; i < kBodyBytes; ++i)
            m_body += static_cast<char>('a' + i % 26);
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the kernel picks a free one; getsockname below reads
        // back which, for Url.
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listen, 16);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, because Run reads m_listen and m_body without a lock and both must be
        // final by then.
        m_thread = std::thread([this] { Run(); });
    }
    ~BodyServer() {
        // The order matters: flag, join, then close, so Run never polls a closed descriptor. An
        // idle server notices the flag within about 50 ms.
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/1mb"; }

private:
    void Run() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            // The timeout is what lets the loop look at m_stop again when no client comes.
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::string request;
            char buffer[4096];
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // its headers.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            std::size_t sent = 0;
            while (sent < m_body.size()) {
                // send may take only part of the buffer, hence the offset. MSG_NOSIGNAL turns a
                // client that has gone away into an error return instead of a SIGPIPE that would
                // end the benchmark.
                const ssize_t n =
                    send(fd, m_body.data() + sent, m_body.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<std::size_t>(n);
            }
            // Ends the sending side, then reads until the client closes too. Closing at once with
            // unread input could reset the connection and cost the client the tail of the body.
            shutdown(fd, SHUT_WR);
            while (recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
            close(fd);
        }
    }

    std::string m_body;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs a program with its output thrown away; the wall time in seconds, or -1 on failure.
double TimeRun(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    // A name without a slash, such as curl, is looked up in PATH; one with a slash is used as a
    // path.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    // A non-zero exit or death by signal yields -1, so a client that fails early can't pass for a
    // fast one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(elapsed).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With 15 values this is index 7, the true middle; with 4 it is index 2, the larger of the two
    // middle ones.
    return values[values.size() / 2];
}

std::string DefaultCli(const char* self) {
    std::string path = self;
    const std::size_t slash = path.rfind('/');
    // Run as build/bench/x, the folder is build/bench; started through PATH with no slash in the
    // name, it is the current folder.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    return folder + "/../src/cli/kestrova-cli";
}

} // namespace

int main(int argc, char** argv) {
    const std::string cli = argc > 1 ? argv[1] : DefaultCli(argv[0]);
    const int runs = argc > 2 ? std::atoi(argv[2]) : 15;
    BodyServer server;
    const std::string url = server.Url();
    std::vector<double> ours, theirs;
    // The two programs alternate, so a slow spell of the machine falls on both.
    for (int i = 0; i < runs; ++i) {
        const double a = TimeRun({cli, "fetch", "--direct", url});
        // -f makes curl exit non-zero on an HTTP error, which TimeRun reports as -1. No shell is
        // involved, so the * reaches curl as it is and turns off proxies for every host.
        const double b = TimeRun({"curl", "-s", "-f", "--noproxy", "*", "-o", "/dev/null", url});
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "bench_net_fetch: a run failed (%s or curl)\n", cli.c_str());
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
    }
    const double mine = Median(ours), reference = Median(theirs);
    std::printf("1 MB loopback GET, median of %d whole-process runs\n", runs);
    std::printf("kestrova-cli fetch  %8.2f ms\n", mine * 1000);
    std::printf("curl                %8.2f ms\n", reference * 1000);
    // 12 ms against 8 ms prints 1.50. The goal is only printed; a larger ratio still exits with 0.
    std::printf("ratio               %8.2f (goal <= 2.00)\n", mine / reference);
    return 0;
}
