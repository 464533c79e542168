/*
 * Runs an HTTPS server on a thread of its own and answers requests with replies the test has set.
 * start() installs one handler for every route; the handler copies the request into a record, lets
 * answer() store it and choose a reply, then plays out that reply's waits and body. m_mutex guards
 * the record, the scripts and the flags, since handlers run on the server's threads while the test
 * calls in from its own. The handlers' waits all sleep on m_stopped, so stop() can wake them
 * before it joins the server's thread.
 */
#include "FakeGateway.h"

#include "Patience.h"
#include "TestCertificates.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace VarneloRecovery::Testing {

namespace {

    std::string lower(std::string text)
    {
        // std::tolower is undefined for negative values, so the lambda takes each byte as unsigned
        // char; a plain char above 127 may be negative.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        return text;
    }

    std::string makeTempFolder()
    {
        // A TMPDIR that names no folder leaves the system's own, never the current folder.
        std::error_code unusable;
        // The overload with an error code reports an unusable folder instead of throwing, which
        // lets the next lines fall back to P_tmpdir.
        std::filesystem::path base = std::filesystem::temp_directory_path(unusable);
        if (unusable)
            base = P_tmpdir;
        // mkdtemp writes the chosen name over the six X's in place, so this string has to be
        // writable and holds the real folder's path afterwards.
        std::string pattern = (base / "varnelo-gateway-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error(
                "cannot make a temporary folder in " + base.string() + ": " + std::strerror(errno));
        return pattern;
    }

    constexpr std::chrono::seconds serverPatience { 300 };

} // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    // The first match wins when a header was sent twice. An absent header gives nullopt, which a
    // test can tell from a header sent with an empty value.
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::headerNames() const
{
    std::vector<std::string> names;
    // Repeated headers stay repeated here: one sent twice gives its name twice.
    for (const auto& header : headers)
        names.push_back(lower(header.first));
    std::sort(names.begin(), names.end());
    return names;
}

FakeGateway::FakeGateway()
{
    m_folder = makeTempFolder();
    // Only this constructor sets the flag, so the destructor removes a folder made here and leaves
    // alone the place that given certificate files came from.
    m_ownsFolder = true;
    const TestCertificates certificates = TestCertificates::make(m_folder);
    m_caFile = certificates.caFile;
    start(certificates.certFile, certificates.keyFile, "127.0.0.1", 0);
}

FakeGateway::FakeGateway(const std::string& certFile, const std::string& keyFile, const std::string& host, int port)
{
    start(certFile, keyFile, host, port);
}

FakeGateway::~FakeGateway()
{
    // The server has to end before its folder goes. The removal below takes an error code because
    // a destructor must not throw.
    stop();
    if (m_ownsFolder) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

void FakeGateway::start(const std::string& certFile, const std::string& keyFile, const std::string& host, int port)
{
    m_server = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    if (!m_server->is_valid())
        throw std::runtime_error("the certificate or key cannot be used");

    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.path = req.path;
        recorded.target = req.target;
        for (const auto& [name, value] : req.params)
            recorded.query.emplace_back(name, value);
        recorded.body = req.body;
        for (const auto& [name, value] : req.headers) {
            // The server library adds the peer's and its own address as headers.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            recorded.headers.emplace_back(name, value);
        }
        const FakeReply reply = answer(recorded);

        if (reply.stallUntilStopped) {
            // This returns only when the gateway stops. Its result is not needed, as the handler
            // merely has to finish then so that the server's thread can end.
            pause(std::nullopt);
        } else if (reply.heldUntilReleased) {
            std::unique_lock lock(m_mutex);
            // Both flags are in the condition, so a stop also frees a held reply. m_heldReleased
            // is not reset, so replies held after a release go straight through.
            m_stopped.wait(lock, [this] { return m_heldReleased || m_stopping; });
        }
        if (reply.stall.count() > 0)
            pause(reply.stall);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            res.set_header(name, value);
        // A reply without special delivery is handed over whole, and the library declares its
        // length. The other kinds need a content provider, which the library calls repeatedly for
        // more bytes.
        if (reply.pieceBytes == 0 && !reply.chunked && !reply.silentAfter) {
            if (!reply.contentType.empty())
                res.set_header("Content-Type", reply.contentType);
            res.body = reply.body;
            return;
        }
        // The provider runs after this handler has returned, so the body is shared with it and the
        // reply is captured by copy.
        const auto body = std::make_shared<const std::string>(reply.body);
        // The number of bytes that really go out. With a body of 10 bytes, silentAfter 4 gives 4,
        // while silentAfter 50 or none gives 10.
        const std::size_t audible = std::min(reply.silentAfter.value_or(body->size()), body->size());
        const auto sendFrom = [this, reply, body, audible](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= audible) {
                // Bytes are still owed here. Returning false makes the library drop the
                // connection: at once with hangUp, otherwise only after the pause ends with the
                // gateway's stop.
                if (offset < body->size())
                    return !reply.hangUp && pause(std::nullopt); // silent for good, or gone
                // A chunked body has no declared length, so the client learns of its end only
                // through done().
                if (reply.chunked)
                    sink.done();
                return true;
            }
            // The first piece goes out without a pause. A stop during a pause gives up the rest of
            // the body.
            if (offset > 0 && reply.pauseBetweenPieces.count() > 0 && !pause(reply.pauseBetweenPieces))
                return false;
            const std::size_t rest = audible - offset;
            // With 10 audible bytes and pieceBytes 4, the calls at offsets 0, 4 and 8 write 4, 4
            // and 2 bytes.
            return sink.write(body->data() + offset, reply.pieceBytes > 0 ? std::min(reply.pieceBytes, rest) : rest);
        };
        if (reply.chunked)
            res.set_chunked_content_provider(reply.contentType, sendFrom);
        else
            res.set_content_provider(
                body->size(), reply.contentType, [sendFrom](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    return sendFrom(offset, sink);
                });
    };
    // The library's default also sets SO_REUSEPORT, with which a second server on a port in
    // use starts and takes part of the connections; address reuse alone refuses it.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The library waits at most 5 s for a handshake, a request or a reader, which a loaded
    // sanitizer build misses: the client then sees a closed connection before any request.
    // A test that wants silence scripts it (stall, silentAfter); the server never imposes it.
    m_server->set_read_timeout(serverPatience);
    m_server->set_write_timeout(serverPatience);
    // The pattern matches any path; telling routes apart is left to answer().
    m_server->Get(".*", handle);
    m_server->Post(".*", handle);
    m_server->Put(".*", handle);
    m_server->Delete(".*", handle);

    // Cleared first, so that an error left by an earlier call is not reported as the reason for a
    // failed bind.
    errno = 0;
    if (port == 0) {
        m_port = m_server->bind_to_any_port(host);
    } else {
        // bind_to_port only says whether it worked, so its result is turned into the port or -1 to
        // share the check below.
        m_port = m_server->bind_to_port(host, port) ? port : -1;
    }
    if (m_port <= 0) {
        // The reason is the failed bind's ("Address already in use" for a port taken).
        const int reason = errno;
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port)
            + (reason ? ": " + std::string(std::strerror(reason)) : std::string()));
    }
    // The bind is already done on the caller's thread, so only the blocking accept loop runs here.
    // The flag records its end, whether through stop() or a failure.
    m_thread = std::thread([this] {
        m_server->listen_after_bind();
        std::lock_guard lock(m_mutex);
        m_listenEnded = true;
    });
    // stop() is a no-op until the accept loop runs, so wait for it before handing out the server.
    const auto listening = [this] {
        std::lock_guard lock(m_mutex);
        // Either outcome ends the wait; without the flag, a server that failed at once would use
        // up the whole patience.
        return m_server->is_running() || m_listenEnded;
    };
    const bool answered = pollUntil(listening, patienceMs, std::chrono::milliseconds(1));
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        ended = m_listenEnded;
    }
    if (ended) {
        // Destroying a joinable std::thread terminates the process, so it is joined before the
        // exception leaves.
        m_thread.join();
        throw std::runtime_error("fake gateway: the server stopped before it served");
    }
    if (!answered) {
        // Its thread cannot be joined while it neither serves nor ends.
        std::fprintf(stderr, "fake gateway: the server neither served nor stopped within the test's patience\n");
        std::abort();
    }
}

void FakeGateway::stop()
{
    {
        // Set under the lock, so that a waiter between its check and its sleep cannot miss the
        // wake-up. Handlers must wake before the join, which waits for them. A second call finds
        // no thread to join and does no harm.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void FakeGateway::releaseHeld()
{
    {
        std::lock_guard lock(m_mutex);
        m_heldReleased = true;
    }
    // Handlers in pause() wake too, but their condition looks only at m_stopping, so they sleep
    // on.
    m_stopped.notify_all();
}

void FakeGateway::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool FakeGateway::pause(std::optional<std::chrono::milliseconds> length)
{
    std::unique_lock lock(m_mutex);
    if (length)
        return !m_stopped.wait_for(lock, *length, [this] { return m_stopping; });
    m_stopped.wait(lock, [this] { return m_stopping; });
    return false;
}

std::string FakeGateway::rootUrl() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

void FakeGateway::script(const std::string& method, const std::string& path, std::vector<FakeReply> replies)
{
    std::lock_guard lock(m_mutex);
    // A further call for the same route adds behind the replies still queued, whereas setReply()
    // replaces the standing one.
    auto& queue = m_scripts[{ method, path }];
    for (auto& reply : replies)
        queue.push_back(std::move(reply));
}

void FakeGateway::setReply(const std::string& method, const std::string& path, FakeReply reply)
{
    std::lock_guard lock(m_mutex);
    m_standing[{ method, path }] = std::move(reply);
}

void FakeGateway::setResponder(Responder responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

FakeReply FakeGateway::answer(const RecordedRequest& request)
{
    // Copied under the lock but called after it is released, so a responder may itself call
    // requests() or script() without locking m_mutex twice.
    Responder responder;
    {
        std::lock_guard lock(m_mutex);
        // Recorded before a reply is chosen, so requests that stall or end in 404 count as well.
        m_requests.push_back(request);
        const std::pair<std::string, std::string> route { request.method, request.path };
        // A used-up queue stays in the map and is passed over: with two scripted replies and a
        // standing one, the third request gets the standing one.
        if (auto it = m_scripts.find(route); it != m_scripts.end() && !it->second.empty()) {
            FakeReply reply = std::move(it->second.front());
            it->second.pop_front();
            return reply;
        }
        if (auto it = m_standing.find(route); it != m_standing.end())
            return it->second;
        responder = m_responder;
    }
    if (responder)
        return responder(request);
    return FakeReply::json(404, R"({"error":{"code":"NOT_FOUND","message":"No such route."}})");
}

std::vector<RecordedRequest> FakeGateway::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> FakeGateway::requests(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> matching;
    // The query is not part of the path, and the method is not looked at, so a GET and a POST to
    // one path both match.
    for (const auto& request : m_requests)
        if (request.path == path)
            matching.push_back(request);
    return matching;
}

void FakeGateway::clearRequests()
{
    std::lock_guard lock(m_mutex);
    // Only the record is emptied; scripts, standing replies and the responder stay in force.
    m_requests.clear();
}

} // namespace VarneloRecovery::Testing
