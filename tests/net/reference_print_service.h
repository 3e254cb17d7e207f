#pragma once
// The reference print service (tools/print_service.py) as a child process on 127.0.0.1,
// with what it recorded: one line per request in log.tsv, each request byte for byte, and
// the uploaded files. Starting Python costs about a second here, so a test suite starts
// one service and tells it per test what to do (SetScript).

#include "support/child_process.h"
#include "support/test_support.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kestrova::test {

struct RecordedRequest {
    int number = 0;
    std::string method;
    std::string path;
    std::string action;
    std::string status;
};

class ReferencePrintService {
public:
    // `extra` are more options for the service (--account, --update-file, --script).
    explicit ReferencePrintService(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{(SourceDir() / "tools/print_service.py").string(), "--port",
                                      "0", "--record", m_record.Path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        m_process = std::make_unique<ChildProcess>("/usr/bin/python3", args);
        const std::string first = m_process->ReadLines(1, std::chrono::seconds(20));
        if (first.rfind("port ", 0) == 0)
            m_port = std::stoi(first.substr(5));
    }
    ~ReferencePrintService() {
        m_process->Signal(SIGTERM);
        m_process->Wait();
    }

    bool IsRunning() const { return m_port > 0; }
    int Port() const { return m_port; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::filesystem::path& RecordDir() const { return m_record.Path(); }

    // Plain blocking GET (not through the program's client): status and body.
    std::pair<int, std::string> Get(const std::string& target) const {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return {0, ""};
        }
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n";
        (void)!write(fd, request.data(), request.size());
        std::string answer;
        char buffer[4096];
        ssize_t got;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<std::size_t>(got));
        close(fd);
        const std::size_t body = answer.find("\r\n\r\n");
        if (answer.size() < 12 || body == std::string::npos)
            return {0, answer};
        return {std::stoi(answer.substr(9, 3)), answer.substr(body + 4)};
    }

    // "login=500,500&upload=ok,stall": what the next requests of each endpoint get.
    void SetScript(const std::string& query) const { Get("/_control?" + query); }
    // Back to normal answers everywhere.
    void ClearScripts() const { SetScript("root=&login=&upload=&page=&join=&counter=&update="); }

    // Every request recorded so far (the /_control requests left out).
    std::vector<RecordedRequest> Log() const {
        std::vector<RecordedRequest> lines;
        std::ifstream in(m_record.Path() / "log.tsv");
        std::string line;
        while (std::getline(in, line)) {
            std::stringstream fields(line);
            RecordedRequest request;
            std::string number;
            std::getline(fields, number, '\t');
            std::getline(fields, request.method, '\t');
            std::getline(fields, request.path, '\t');
            std::getline(fields, request.action, '\t');
            std::getline(fields, request.status, '\t');
            request.number = std::stoi(number);
            if (request.path != "/_control")
                lines.push_back(request);
        }
        return lines;
    }
    // The requests to `path` recorded after the first `skip` entries of Log().
    std::vector<RecordedRequest> Since(std::size_t skip, const std::string& path) const {
        std::vector<RecordedRequest> found;
        const std::vector<RecordedRequest> all = Log();
        for (std::size_t i = skip; i < all.size(); ++i) {
            if (all[i].path == path)
                found.push_back(all[i]);
        }
        return found;
    }
    std::string RequestBytes(int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "%04d.request", number);
        return ReadFileBytes(m_record.Path() / name);
    }

private:
    TempDir m_record;
    std::unique_ptr<ChildProcess> m_process;
    int m_port = 0;
};

} // namespace kestrova::test
