/*
 * Runs each download on a detached thread that drives one libcurl easy handle through a multi
 * handle and writes the body into a partial file in the request's temporary folder. A Transfer
 * record is shared by the header, write and progress callbacks; they track Content-Length headers,
 * bytes written and the time of last activity. Between polls the loop checks for cancellation and
 * for the idle time-out, and the task's wake-up hook lets a cancel cut a poll short. The file is
 * kept only for a complete 200 response, and it is deleted after the completion runs, so the
 * completion must move or copy it first.
 */
#include "media/container/DownloadClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/SerialQueue.h"
#include "media/container/DownloadEnvironment.h"
#include "media/container/PartialFiles.h"
#include "media/container/UrlText.h"

namespace tolvane::media {
namespace fs = std::filesystem;

namespace {

// Process-wide and never destroyed: a completion may release the last reference to its
// container, whose destruction must not have to stop the thread it runs on.
base::SerialQueue& callbackQueue() {
    static auto* queue = new base::SerialQueue("fileTransfer.callbacks");
    return *queue;
}

void initialiseCurl() {
    static std::once_flag once;
    // curl_global_init must not race with other libcurl calls, so all transfer threads share one
    // call_once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Longest wait for socket activity before the idle time-out and cancel are checked again;
// cancel also wakes the wait at once.
constexpr int kPollMilliseconds = 100;

// One record per transfer, kept on the transfer thread's stack for the whole loop. The three
// callbacks reach it through their user pointer.
struct Transfer {
    DownloadTask* task = nullptr;
    int fd = -1;
    // lastActivity is in seconds on the monotonic clock. lastReceived starts at -1, so the first
    // progress report always counts as activity.
    double lastActivity = 0;
    curl_off_t lastReceived = -1;
    std::int64_t bodyBytes = 0;
    // Of the final response only: a redirect or an interim reply starts them afresh.
    std::vector<std::string> contentLengths;
    bool transferEncoded = false;  // its framing, not the length, ends the body
};

std::string_view trimmed(std::string_view text) {
    // For example, " 42\r\n" gives "42", and a value that is all blanks gives an empty view.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// The body is complete only when it is exactly as long as the response announced. libcurl reads
// a malformed length leniently ("1e2" as 1, "0x14" as 0) and then reports a cut-off body as
// success, so the header is checked here against the bytes actually written.
std::optional<std::string> incompleteBody(const Transfer& transfer) {
    if (transfer.contentLengths.empty() || transfer.transferEncoded) {
        return std::nullopt;  // ended by the connection's close or by chunked framing
    }
    const std::string& first = transfer.contentLengths.front();
    for (const std::string& value : transfer.contentLengths) {
        if (value != first) {
            return std::string("conflicting Content-Length");
        }
    }
    std::int64_t announced = 0;
    // Only plain digits are accepted, so "+20" and "2 0" are invalid. A run of digits too large
    // for int64 fails from_chars and is also reported as invalid. For example, "20" with 15 bytes
    // written gives "received 15 of 20 bytes".
    if (first.empty() || first.find_first_not_of("0123456789") != std::string::npos ||
        std::from_chars(first.data(), first.data() + first.size(), announced).ec != std::errc()) {
        return std::string("invalid Content-Length");
    }
    if (announced != transfer.bodyBytes) {
        return "received " + std::to_string(transfer.bodyBytes) + " of " + first + " bytes";
    }
    return std::nullopt;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Each status line starts a new response, such as a redirect or an interim 1xx reply.
    // Resetting here means only the final response's headers are counted.
    if (line.starts_with("HTTP/")) {
        transfer->contentLengths.clear();
        transfer->transferEncoded = false;
    } else if (startsWithNoCase(line, "transfer-encoding:")) {
        transfer->transferEncoded = true;
    } else if (startsWithNoCase(line, "content-length:")) {
        // The offset 15 is the length of "content-length:". Every occurrence is kept so that
        // incompleteBody can detect conflicting values.
        transfer->contentLengths.emplace_back(trimmed(line.substr(15)));
    }
    return size * count;
}

double now() {
    return base::MonotonicClock::shared().now();
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    size_t written = 0;
    // write may accept only part of the buffer, so the loop continues until every byte is written.
    // A call interrupted by a signal is retried.
    while (written < length) {
        const ssize_t n = ::write(transfer->fd, data + written, length - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;  // makes the transfer fail with a write error
        }
        written += static_cast<size_t>(n);
    }
    // The count is taken only after all bytes are on file, so it matches what the file holds.
    transfer->bodyBytes += static_cast<std::int64_t>(length);
    transfer->lastActivity = now();
    return length;
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t,
               curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // libcurl reports a total of 0 while the size is unknown, and fractionCompleted reads that as
    // 0.
    transfer->task->progress()->update(downloaded, downloadTotal);
    if (downloaded != transfer->lastReceived) {
        transfer->lastReceived = downloaded;
        transfer->lastActivity = now();
    }
    // A nonzero return makes libcurl abort the transfer. The outcome still reads "cancelled"
    // because cancellation is checked before libcurl's result after the loop.
    return transfer->task->isCancelled() ? 1 : 0;
}

DownloadOutcome runTransfer(const DownloadRequest& request, DownloadTask& task) {
    DownloadOutcome outcome;
    const auto url = UrlText::parse(request.url);
    // The URL is rejected before any partial file exists, so there is nothing to remove.
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
        outcome.error = "unsupported URL";
        return outcome;
    }
    Transfer transfer;
    transfer.task = &task;
    std::string createFailure;
    const auto partial = createPartialFile(request.temporaryFolder, &createFailure);
    if (!partial) {
        outcome.error = std::move(createFailure);
        return outcome;
    }
    transfer.fd = partial->fd;
    const fs::path& temporary = partial->path;

    initialiseCurl();
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    // libcurl writes its detailed message here. The buffer stays alive until the easy handle is
    // cleaned up below.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Without this, libcurl may use signals for DNS time-outs, which does not work in a program
    // with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Tolvane Player");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_multi_add_handle(multi, easy);
    // The wake-up hook is cleared after the loop and before the multi handle is cleaned up, so a
    // late cancel cannot wake a handle that has been freed.
    task.setWakeUp([multi] { curl_multi_wakeup(multi); });

    transfer.lastActivity = now();
    std::optional<CURLcode> result;
    for (;;) {
        int running = 0;
        const CURLMcode state = curl_multi_perform(multi, &running);
        if (state != CURLM_OK) {
            outcome.error = curl_multi_strerror(state);
            break;
        }
        int pending = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
            }
        }
        // If running reaches 0 without a done message, result stays empty and the error becomes
        // "transfer ended without a result".
        if (result || running == 0) {
            break;
        }
        if (task.isCancelled()) {
            outcome.error = "cancelled";
            break;
        }
        // For example, with a 30-second time-out, 30.1 seconds without written bytes or a change
        // in the received count ends the transfer. kNoTransferTimeout turns this check off.
        if (request.idleTimeout < kNoTransferTimeout &&
            now() - transfer.lastActivity > request.idleTimeout) {
            outcome.error = "The request timed out.";
            break;
        }
        // The poll returns early on socket activity or on curl_multi_wakeup from a cancel.
        curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    task.setWakeUp(nullptr);

    // The first error found wins, in this order: errors from the loop, cancellation, libcurl's
    // result, a missing result, and finally the length check.
    if (!outcome.error && task.isCancelled()) {
        outcome.error = "cancelled";
    }
    if (!outcome.error && result && *result != CURLE_OK) {
        outcome.error = errorText[0] != '\0' ? std::string(errorText)
                                             : std::string(curl_easy_strerror(*result));
    }
    if (!outcome.error && !result) {
        outcome.error = "transfer ended without a result";
    }
    if (!outcome.error) {
        outcome.error = incompleteBody(transfer);
    }
    long status = 0;
    // The status is read even when the transfer failed, so callers can see codes such as 404. It
    // stays unset when no response arrived.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) {
        outcome.httpStatus = status;
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);

    // A failed close also discards the file. A complete body with any status other than 200, such
    // as 206 or 404, is deleted too.
    const bool complete = ::close(transfer.fd) == 0 && !outcome.error;
    if (complete && status == 200) {
        outcome.file = temporary;
    } else {
        std::error_code ec;
        fs::remove(temporary, ec);
    }
    return outcome;
}

}  // namespace

std::shared_ptr<DownloadTask> DownloadClient::start(const DownloadRequest& request,
                                                    Completion completion) {
    // The task is created before the thread starts, so the caller can cancel it right away.
    auto task = std::make_shared<DownloadTask>(request.url);
    // The progress goes to whoever waits for this one medium; cancelling it ends this transfer.
    task->progress()->setCancellationHandler([weak = std::weak_ptr<DownloadTask>(task)] {
        if (auto running = weak.lock()) {
            running->cancel();
        }
    });
    // The request is copied into the thread, and the task is shared so it outlives the caller's
    // reference.
    std::thread([request, task, completion = std::move(completion)]() mutable {
        DownloadOutcome outcome = runTransfer(request, *task);
        // The outcome is copied onto the queue. Its file is removed once the completion returns,
        // so the completion has to take the file before then.
        callbackQueue().async([outcome, completion = std::move(completion)]() mutable {
            completion(outcome);
            // Whatever the completion holds is released here, on this queue.
            completion = nullptr;
            if (outcome.file) {
                std::error_code ec;
                fs::remove(*outcome.file, ec);
            }
        });
    }).detach();
    return task;
}

}  // namespace tolvane::media
