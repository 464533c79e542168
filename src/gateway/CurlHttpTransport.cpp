/*
 * Sends one HTTPS request through libcurl and returns the reply, or throws a NetworkError when no
 * usable reply came back. send() sets up a new easy handle for each call, and perform() drives it
 * through a multi handle so that it regains control between steps to look at the cancel flag and
 * the idle time. The curl callbacks fill an Exchange on send()'s stack, and curl's result codes
 * are translated into NetworkError kinds at the end. An HTTP error status such as 404 counts as a
 * reply and is returned, not thrown. Calls on one transport share only its const settings.
 */
#include "gateway/GatewayErrors.h"
#include "gateway/HttpTransport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

namespace VarneloRecovery {

// The first match wins when a name is repeated. A header present without a value gives an empty
// array, so callers can tell it from a missing one, which gives nullopt.
std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.trimmed();
    }
    return std::nullopt;
}

namespace {

    void initialiseCurlOnce()
    {
        // curl_global_init must have finished before any handle is made; call_once also holds back
        // a second thread until the first has completed it.
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    // The state the three callbacks reach through their user pointer. It must stay at the same
    // address until the transfer has ended.
    struct Exchange {
        HttpResponse response;
        QByteArray extraCaFile;
        qint64 maximumBytes = 0;
        qint64 received = 0; // header and body bytes so far
        bool tooLarge = false;

        // False once the reply outgrows the limit, which ends the transfer.
        bool receive(size_t bytes)
        {
            received += qint64(bytes);
            // Headers and body share one limit, and reaching it exactly is allowed: with a maximum
            // of 1000, byte 1000 passes and byte 1001 ends the transfer.
            tooLarge = received > maximumBytes;
            return !tooLarge;
        }
    };

    size_t writeBody(char* data, size_t size, size_t count, void* user)
    {
        auto* exchange = static_cast<Exchange*>(user);
        const size_t bytes = size * count;
        // The bytes are counted before they are stored, so the body never grows past the limit.
        // The error return surfaces as CURLE_WRITE_ERROR, which is why send() looks at tooLarge
        // before the result code.
        if (!exchange->receive(bytes))
            return CURL_WRITEFUNC_ERROR;
        exchange->response.body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }

    // curl calls this once for each complete header line, line ending included. The blank line
    // that closes the headers has no colon and falls through, but its bytes still count.
    size_t writeHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* exchange = static_cast<Exchange*>(user);
        if (!exchange->receive(size * count))
            return CURL_WRITEFUNC_ERROR;
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            exchange->response.headers.clear(); // an interim reply's headers are not the final reply's
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            // Splits at the first colon only, so "X-Time: 10:30" gives the name "X-Time" and the
            // value "10:30". A line that starts with a colon has no name and is dropped. Repeated
            // headers stay as separate entries, in order.
            exchange->response.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        return size * count;
    }

    // Adds the configured CA file to the store curl has already filled with the system CAs.
    CURLcode addExtraCa(CURL*, void* sslContext, void* user)
    {
        const auto* exchange = static_cast<Exchange*>(user);
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
        // Loading into the existing store keeps the system CAs, where CURLOPT_CAINFO would replace
        // them. The cast above requires a curl built on OpenSSL. A file that cannot be loaded
        // fails the handshake instead of going on without it, and kindOf() reports that as
        // secureConnectionFailed.
        if (!store || X509_STORE_load_locations(store, exchange->extraCaFile.constData(), nullptr) != 1)
            return CURLE_SSL_CACERT_BADFILE;
        return CURLE_OK;
    }

    // Needs the handle that ran the transfer, not yet cleaned up, because two of the codes are
    // refined with details read from it.
    NetworkError::Kind kindOf(CURLcode code, CURL* curl)
    {
        switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NetworkError::hostNotFound;
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
            // An unreachable or downed network points to this machine's connection; any other
            // failure, such as a refused port, is put down to the server.
            return osError == ENETUNREACH || osError == ENETDOWN ? NetworkError::noConnection
                                                                 : NetworkError::cannotConnect;
        }
        case CURLE_OPERATION_TIMEDOUT:
            return NetworkError::timedOut;
        case CURLE_PEER_FAILED_VERIFICATION: {
            long result = X509_V_OK;
            curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &result);
            // A certificate issued for another host name also arrives here, with a verify result
            // that can still be X509_V_OK, so the default has to mean untrusted.
            switch (result) {
            case X509_V_ERR_CERT_NOT_YET_VALID:
            case X509_V_ERR_CERT_HAS_EXPIRED:
            case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
            case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
                return NetworkError::serverCertificateHasBadDate;
            default:
                return NetworkError::serverCertificateUntrusted;
            }
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return NetworkError::secureConnectionFailed;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return NetworkError::connectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
            return NetworkError::badServerResponse;
        case CURLE_FILESIZE_EXCEEDED:
            return NetworkError::dataLengthExceedsMaximum;
        case CURLE_ABORTED_BY_CALLBACK:
            return NetworkError::cancelled;
        default:
            // Also takes the CURLE_OUT_OF_MEMORY and CURLE_FAILED_INIT that perform() sets itself.
            return NetworkError::other;
        }
    }

    struct CurlDeleter {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    struct MultiDeleter {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };

    // Only finished comes with a meaningful result code, good or bad; cancelled and idle leave the
    // caller's result untouched.
    enum class Ending { finished, cancelled, idle };

    // Runs the transfer, watching for a cancel and for silence: the idle limit counts from
    // the last byte received or sent, once the connection is up (connecting has its own
    // limit). curl's own low-speed check averages over whole seconds and overshoots.
    Ending perform(CURL* easy, const Exchange& exchange, std::chrono::milliseconds idleLimit,
        const std::atomic_bool* cancel, CURLcode& result)
    {
        using Clock = std::chrono::steady_clock;
        // A cancel is noticed within this, even while the server is silent.
        constexpr std::chrono::milliseconds longestWait { 100 };

        std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
        if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            return Ending::finished;
        }
        // Declared after multi so that it is destroyed first: the easy handle must leave the multi
        // handle before that is cleaned up, on every way out. The easy handle itself belongs to
        // send(), which still reads the status from it.
        struct Detach {
            CURLM* multi;
            CURL* easy;
            ~Detach() { curl_multi_remove_handle(multi, easy); }
        } detach { multi.get(), easy };

        Clock::time_point lastActivity = Clock::now();
        qint64 received = 0;
        curl_off_t sent = 0;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                return Ending::finished;
            }
            // Tested before the cancel flag, so a transfer that has just completed is delivered
            // even if a cancel arrived meanwhile.
            if (running == 0)
                break;
            if (cancel && cancel->load())
                return Ending::cancelled;

            curl_off_t uploaded = 0;
            curl_off_t connectedAt = 0;
            curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
            curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &connectedAt); // 0 until the TLS handshake is done
            const Clock::time_point now = Clock::now();
            // Until the handshake is done each pass restarts the idle clock, so slow connecting is
            // never taken for silence.
            if (connectedAt == 0 || uploaded != sent || exchange.received != received) {
                sent = uploaded;
                received = exchange.received;
                lastActivity = now;
            }
            const auto silence = now - lastActivity;
            if (silence >= idleLimit)
                return Ending::idle;
            // Rounding up keeps a remainder of 0.4 ms from becoming a wait of 0. With a limit of
            // 30000 ms, a silence of 29950 ms gives a wait of 50 ms, and a silence of 1000 ms
            // gives the longest wait, 100 ms.
            const auto untilIdle = std::chrono::ceil<std::chrono::milliseconds>(idleLimit - silence);
            const auto wait = std::clamp(untilIdle, std::chrono::milliseconds(1), longestWait);
            // Returns early when a socket has work. Unlike curl_multi_wait, it also sleeps when
            // there is no socket to watch yet, which keeps the loop from spinning.
            curl_multi_poll(multi.get(), nullptr, 0, int(wait.count()), nullptr);
        }

        result = CURLE_OK;
        int left = 0;
        // The multi interface reports the transfer's own outcome only through this message queue;
        // curl_multi_perform returning CURLM_OK says nothing about it.
        while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                result = message->data.result;
        }
        return Ending::finished;
    }

    class CurlHttpTransport final : public HttpTransport {
    public:
        // Copies what it needs, so the config may go afterwards. The CA path is converted once
        // here because OpenSSL takes it as a char string.
        explicit CurlHttpTransport(const GatewayConfig& config)
            : m_caFile(config.caFile.toLocal8Bit())
            , m_connectTimeout(config.connectTimeout)
            , m_idleTimeout(config.idleTimeout)
            , m_requestTimeout(config.requestTimeout)
            , m_maximumReplyBytes(config.maximumReplyBytes)
        {
            initialiseCurlOnce();
        }

        // Blocks the calling thread until the transfer ends. `cancel` may be null; otherwise it
        // must stay valid for the whole call, as it is read on each pass.
        HttpResponse send(const HttpRequest& request, const std::atomic_bool* cancel) override
        {
            if (cancel && cancel->load())
                throw NetworkError(NetworkError::cancelled);

            std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
            if (!curl)
                throw NetworkError(NetworkError::other);
            CURL* c = curl.get();

            Exchange exchange;
            exchange.extraCaFile = m_caFile;
            // A request can lower the transport's limit but not raise it: against 1000, a request
            // asking for 500 gets 500 and one asking for 5000 gets 1000.
            exchange.maximumBytes
                = std::min(request.maximumReplyBytes.value_or(m_maximumReplyBytes), m_maximumReplyBytes);

            const QByteArray url = request.url.toUtf8();
            curl_easy_setopt(c, CURLOPT_URL, url.constData());
            // Any other scheme in the URL fails before a connection is made.
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
            // A redirect is handed back as the reply, with its Location header, so the caller's
            // headers are not sent on to another address.
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
            // Keeps curl from using signals for its timeouts, which would disturb a program with
            // several threads.
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
            // The value 2 demands that the certificate names the host in the URL, in addition to
            // the chain check above.
            curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!m_caFile.isEmpty()) {
                curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, addExtraCa);
                curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &exchange);
            }

            // Caps each of the three time limits separately: with 30 s of its own and a request
            // limit of 10 s the result is 10 s, while a request limit of 60 s leaves 30 s.
            const auto limited = [&request](std::chrono::milliseconds own) {
                return request.timeLimit ? std::min(own, *request.timeLimit) : own;
            };
            curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limited(m_connectTimeout).count()));
            // Covers the whole transfer, connecting included, so a reply that keeps trickling in
            // is still cut off though it never goes idle. curl reads 0 here as no limit.
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limited(m_requestTimeout).count()));
            // A declared length over the limit is refused before any of the body arrives.
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.maximumBytes));

            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
            curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, writeHeader);
            curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);

            // Headers: exactly the caller's; an empty "Name:" line removes one curl would add.
            curl_slist* rawList = nullptr;
            bool hasContentType = false;
            bool hasAccept = false;
            for (const auto& [name, value] : request.headers) {
                hasContentType |= name.compare("Content-Type", Qt::CaseInsensitive) == 0;
                hasAccept |= name.compare("Accept", Qt::CaseInsensitive) == 0;
                // curl copies the string into the list, so the temporary may go at once.
                rawList = curl_slist_append(rawList, (name + ": " + value).constData());
            }
            // Without this curl may announce a larger body with "Expect: 100-continue" and hold it
            // back while it waits for the server's answer.
            rawList = curl_slist_append(rawList, "Expect:");
            if (!hasContentType)
                rawList = curl_slist_append(rawList, "Content-Type:");
            if (!hasAccept)
                rawList = curl_slist_append(rawList, "Accept:");
            // curl keeps only a pointer to the list, so it has to live until perform() has
            // returned.
            std::unique_ptr<curl_slist, SlistDeleter> headerList(rawList);
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());

            if (request.method == "GET") {
                curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
            } else {
                // CURLOPT_POSTFIELDS does not copy the data either. The reference leads to the
                // caller's request or to a member, both of which outlast the transfer.
                const QByteArray& body = request.body ? *request.body : m_emptyBody;
                curl_easy_setopt(c, CURLOPT_POST, 1L);
                curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
                // Replaces only the method word; a PUT, for example, still goes out the way a POST
                // does, body and length included.
                if (request.method != "POST")
                    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
            }

            CURLcode result = CURLE_OK;
            const Ending ending = perform(c, exchange, limited(m_idleTimeout), cancel, result);
            if (ending == Ending::idle)
                throw NetworkError(NetworkError::timedOut);
            // A cancel that lands during a failing transfer still reads as a cancel.
            if (ending == Ending::cancelled || (result != CURLE_OK && cancel && cancel->load()))
                throw NetworkError(NetworkError::cancelled);
            // Must come before the result code, which for an overrun in a callback would translate
            // to the vaguer NetworkError::other.
            if (exchange.tooLarge)
                throw NetworkError(NetworkError::dataLengthExceedsMaximum);
            if (result != CURLE_OK)
                throw NetworkError(kindOf(result, c));
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            // Catches a transfer that curl calls successful but that has no usable status; curl
            // reports 0 when it received none.
            if (status < 100 || status > 999)
                throw NetworkError(NetworkError::badServerResponse);
            exchange.response.status = static_cast<int>(status);
            return std::move(exchange.response);
        }

    private:
        const QByteArray m_caFile;
        // Stands in for a missing body. As a const member it lets send() bind a reference to
        // either body without a copy.
        const QByteArray m_emptyBody = QByteArray("");
        const std::chrono::milliseconds m_connectTimeout;
        const std::chrono::milliseconds m_idleTimeout;
        const std::chrono::milliseconds m_requestTimeout;
        const qint64 m_maximumReplyBytes;
    };

} // namespace

std::shared_ptr<HttpTransport> makeCurlTransport(const GatewayConfig& config)
{
    return std::make_shared<CurlHttpTransport>(config);
}

} // namespace VarneloRecovery
