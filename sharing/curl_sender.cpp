/*
 * Sends one form POST at a time through libcurl and turns how the transfer ended into an
 * HttpOutcome. Post drives a single easy handle inside a multi handle, looping over perform,
 * reading finished messages and polling. Stop sets an atomic flag and wakes that poll from another
 * thread, so the loop sees the flag and removes the handle. The body, the reply and the error text
 * live in members that the handle points at for the length of one Post.
 */
#include <curl/curl.h>

#include <atomic>
#include <string_view>

#include "sharing/http_sender.h"

namespace kelvaron {

namespace {

// Replies are cut to this many bytes; the rest is still read and dropped.
constexpr std::size_t MaxReplyBytes = 4096;

// One easy handle in one multi handle: the multi interface's poll can be woken from another
// thread (curl_multi_wakeup), so Stop() ends a transfer at once, even a name lookup.
class CurlSender final : public HttpSender {
 public:
  explicit CurlSender(std::string userAgent) : userAgent_(std::move(userAgent)) {
    // Paired with curl_global_cleanup in the destructor, once for each sender.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    headers_ = curl_slist_append(headers_, "Content-Type: application/x-www-form-urlencoded");
    // No "Expect: 100-continue" for larger bodies: it would wait for a go-ahead first.
    headers_ = curl_slist_append(headers_, "Expect:");
  }
  ~CurlSender() override {
    curl_slist_free_all(headers_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    curl_global_cleanup();
  }
  CurlSender(const CurlSender&) = delete;
  CurlSender& operator=(const CurlSender&) = delete;

  HttpOutcome Post(const SidsRequest& request, std::chrono::milliseconds timeout) override {
    HttpOutcome outcome;
    if (stopped_) {
      outcome.What = HttpOutcome::Kind::Stopped;
      return outcome;
    }
    if (multi_ == nullptr || easy_ == nullptr || headers_ == nullptr) {
      outcome.Error = "libcurl could not be set up";
      return outcome;
    }
    // libcurl keeps a pointer to the POST body rather than a copy, so the body stays in a member
    // until the transfer is over.
    body_ = request.Body;
    reply_.clear();
    errorText_[0] = '\0';
    const long millis = static_cast<long>(timeout.count());
    // Clears every option of the previous request, so each Post sets all of them anew.
    curl_easy_reset(easy_);
    curl_easy_setopt(easy_, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, millis);
    // The connect timeout equals the whole timeout, so only the total bounds the request.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, millis);
    // No signals for timeouts: the sender runs on a worker thread.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlSender::OnReplyBytes);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);

    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      outcome.Error = "libcurl could not start the request";
      return outcome;
    }
    CURLcode result = CURLE_OK;
    bool done = false;
    // The loop ends when the transfer's message arrives, when perform fails, or when Stop has set
    // the flag. A stop seen between polls leaves done false.
    while (!done && !stopped_) {
      int running = 0;
      if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
          result = message->data.result;
          done = true;
        }
      }
      // The transfer's own timeout ends it; the second here only bounds one wait.
      if (!done) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Removing the handle also abandons a transfer still under way after Stop, so the next Post
    // can add it again.
    curl_multi_remove_handle(multi_, easy_);

    // A transfer that finished just as Stop came still reports its result; only an unfinished one
    // counts as Stopped.
    if (!done && stopped_) {
      outcome.What = HttpOutcome::Kind::Stopped;
    } else if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
      outcome.What = HttpOutcome::Kind::Reply;
      outcome.Status = static_cast<int>(status);
      outcome.Body = std::move(reply_);
    } else {
      outcome.What = result == CURLE_OPERATION_TIMEDOUT ? HttpOutcome::Kind::TimedOut
                                                        : HttpOutcome::Kind::Failed;
      // The buffer's detailed text wins. curl's generic text for the code is used when the buffer
      // stayed empty, as after a failed curl_multi_perform.
      outcome.Error = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result);
    }
    reply_.clear();
    return outcome;
  }

  void Stop() override {
    stopped_ = true;
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }

 private:
  // Counts every byte as taken, so a longer reply does not fail the transfer: returning less than
  // bytes would make libcurl abort it. With 4000 bytes kept and 200 arriving, room is 96 and only
  // those are appended.
  static std::size_t OnReplyBytes(char* data, std::size_t size, std::size_t count, void* self) {
    auto* sender = static_cast<CurlSender*>(self);
    const std::size_t bytes = size * count;
    const std::size_t room = MaxReplyBytes - std::min(MaxReplyBytes, sender->reply_.size());
    sender->reply_.append(data, std::min(bytes, room));
    return bytes;
  }

  std::string userAgent_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
  std::string reply_;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::atomic<bool> stopped_{false};
};

}  // namespace

std::unique_ptr<HttpSender> MakeCurlSender(std::string userAgent) {
  return std::make_unique<CurlSender>(std::move(userAgent));
}

}  // namespace kelvaron
