#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class SSLServer;
}

namespace VarneloRecovery::Testing {

// One request as the fake gateway received it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::string target; // the path with its query, as sent
    std::vector<std::pair<std::string, std::string>> query; // decoded query items, sorted by name
    std::vector<std::pair<std::string, std::string>> headers; // as sent, names as written
    std::string body; // raw bytes

    std::optional<std::string> header(const std::string& name) const; // name without regard to case
    std::vector<std::string> headerNames() const; // lower case, sorted
};

// One scripted reply: status, extra headers, raw body (empty, not JSON, anything).
struct FakeReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json"; // empty: no Content-Type header
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds stall { 0 }; // wait this long before answering
    bool stallUntilStopped = false; // never answer (until the gateway stops)
    bool heldUntilReleased = false; // answer once releaseHeld() is called (or the gateway stops)
    // How the body goes out: in pieces of this many bytes with a pause between them
    // (0: in one piece), with no declared length (chunked), and falling silent for good
    // after this many bytes (the declared length stays the whole body's).
    std::size_t pieceBytes = 0;
    std::chrono::milliseconds pauseBetweenPieces { 0 };
    bool chunked = false;
    std::optional<std::size_t> silentAfter;
    bool hangUp = false; // with silentAfter: the connection closes there instead

    static FakeReply json(int status, std::string body)
    {
        FakeReply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    // No body and no Content-Type.
    static FakeReply bare(int status)
    {
        FakeReply reply;
        reply.status = status;
        reply.contentType.clear();
        return reply;
    }
    FakeReply withHeader(std::string name, std::string value) const
    {
        FakeReply reply = *this;
        reply.headers.emplace_back(std::move(name), std::move(value));
        return reply;
    }
};

// An HTTPS server on 127.0.0.1 with an ephemeral port that plays the Kelvane gateway.
// For each request it answers, in this order: the next queued reply of its route
// (script), the route's standing reply (setReply), the responder (setResponder), and
// otherwise 404. Every request is recorded.
class FakeGateway {
public:
    using Responder = std::function<FakeReply(const RecordedRequest&)>;

    // Makes a CA and a server certificate in a temporary folder and listens on a free port.
    FakeGateway();
    // Serves the given certificate and key on host:port (port 0 picks a free one).
    FakeGateway(const std::string& certFile, const std::string& keyFile, const std::string& host, int port);
    ~FakeGateway();
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;

    int port() const { return m_port; }
    std::string rootUrl() const; // "https://127.0.0.1:PORT/"
    std::string caFile() const { return m_caFile; } // empty when the files were given
    std::string folder() const { return m_folder; }

    void script(const std::string& method, const std::string& path, std::vector<FakeReply> replies);
    void setReply(const std::string& method, const std::string& path, FakeReply reply);
    void setResponder(Responder responder);

    // Lets every held reply go, now and from now on.
    void releaseHeld();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    void clearRequests();

    // Blocks the calling thread until the server stops serving (for the standalone tool).
    void wait();
    void stop();

private:
    void start(const std::string& certFile, const std::string& keyFile, const std::string& host, int port);
    FakeReply answer(const RecordedRequest& request);
    // Waits that long, or for good when length is none; false once the gateway stops.
    bool pause(std::optional<std::chrono::milliseconds> length);

    std::string m_folder;
    bool m_ownsFolder = false;
    std::string m_caFile;
    int m_port = 0;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    bool m_listenEnded = false;
    bool m_heldReleased = false;
    std::map<std::pair<std::string, std::string>, std::deque<FakeReply>> m_scripts;
    std::map<std::pair<std::string, std::string>, FakeReply> m_standing;
    Responder m_responder;
    std::vector<RecordedRequest> m_requests;
};

} // namespace VarneloRecovery::Testing
