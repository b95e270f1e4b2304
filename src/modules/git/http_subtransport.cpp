/*
 * Lets libgit2 fetch over http and https through the program's own HTTP connection. Constructing
 * HttpTransportRegistration registers make_transport for both schemes, and libgit2 then builds a
 * subtransport holding the connection pointer. For each step subtransport_action opens one Stream:
 * first the reference listing as a GET, then upload-pack as a POST. A stream collects what libgit2
 * writes and sends the request on its first read, checking the status and content type. A redirect
 * seen on the listing is stored in the subtransport, so later POSTs go to the same place. Failures
 * reach libgit2 as a set error message and -1.
 */
#include "modules/git/http_subtransport.h"

#include <git2.h>
#include <git2/sys/transport.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/version.h"

namespace rirederud::project::templates {

namespace {

// git's smart HTTP protocol: a GET of the advertised references, then one POST
// per round of negotiation whose reply carries the pack.
constexpr std::string_view advertisement_suffix = "/info/refs?service=git-upload-pack";
// Together with the prefix above, these suffixes are appended to the repository address.
constexpr std::string_view upload_pack_suffix = "/git-upload-pack";
constexpr std::string_view advertisement_type = "application/x-git-upload-pack-advertisement";
constexpr std::string_view request_type = "application/x-git-upload-pack-request";
constexpr std::string_view result_type = "application/x-git-upload-pack-result";

// Some git servers answer the smart protocol only to a client that says it
// is git.
const std::string user_agent = "git/2.0 (rirederud " + std::string(version) + ")";

// Sets libgit2's last error message and returns its failure code, so each callback can report in
// one line.
int fail(const std::string& message) {
  git_error_set_str(GIT_ERROR_NET, message.c_str());
  return -1;
}

std::string without_trailing_slashes(std::string address) {
  while (address.ends_with('/')) address.pop_back();
  return address;
}

// libgit2 keeps a pointer to the C structure first in each of these, and
// hands it back to the callbacks.
struct Subtransport {
  git_smart_subtransport base{};
  // Not owned. It is the connection given at registration, which must outlive every subtransport.
  service::HttpConnection* connection = nullptr;
  // Where the repository answered after a redirect of the first request; the
  // later requests go there directly.
  std::string redirected_base;
};

struct Stream {
  git_smart_subtransport_stream base{};
  Subtransport* owner = nullptr;
  // true for the reference listing sent as a GET, false for upload-pack sent as a POST.
  bool listing = true;
  std::string address;
  // The upload-pack body gathered from writes, moved into the request when it is sent.
  std::string request;
  // Null until the first read; once set, the request counts as sent.
  std::unique_ptr<service::ReplyStream> reply;
};

std::string host_of(const std::string& address) {
  const auto start = address.find("://");
  if (start == std::string::npos) return address;
  const auto end = address.find('/', start + 3);
  return address.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

// Sends the request on the first read: the negotiation is written first, in
// one or more pieces, and must go out whole.
int send_request(Stream& stream) {
  service::Request request;
  request.url = stream.address;
  request.headers.push_back({"User-Agent", user_agent});
  if (stream.listing) {
    request.method = "GET";
    request.headers.push_back({"Accept", "*/*"});
  } else {
    request.method = "POST";
    request.headers.push_back({"Accept", std::string(result_type)});
    request.body = service::StringBody{std::string(request_type), std::move(stream.request)};
  }
  auto opened = stream.owner->connection->open_stream(request);
  if (!opened) return fail(opened.error().message);
  stream.reply = std::move(*opened);

  const service::Response& head = stream.reply->head();
  // Messages name the host the reply actually came from after redirects, falling back to the
  // requested address.
  const std::string host =
      host_of(stream.reply->final_address().empty() ? stream.address : stream.reply->final_address());
  if (head.status != 200) {
    return fail(host + " answered with status " + std::to_string(head.status) + " for " + stream.address);
  }
  const std::string_view expected = stream.listing ? advertisement_type : result_type;
  // A prefix match, so a content type with parameters still passes.
  if (!head.content_type.starts_with(expected)) {
    return fail(host + " does not speak git's smart HTTP protocol (its reply is of type \"" +
                head.content_type + "\", not \"" + std::string(expected) + "\")");
  }
  if (stream.listing) {
    const std::string& final_address = stream.reply->final_address();
    if (final_address != stream.address && final_address.ends_with(advertisement_suffix)) {
      stream.owner->redirected_base =
          final_address.substr(0, final_address.size() - advertisement_suffix.size());
    }
  }
  return 0;
}

int stream_read(git_smart_subtransport_stream* base, char* buffer, size_t capacity, size_t* count) {
  auto& stream = *reinterpret_cast<Stream*>(base);
  *count = 0;
  try {
    if (!stream.reply) {
      if (int sent = send_request(stream); sent < 0) return sent;
    }
    auto read = stream.reply->read(buffer, capacity);
    if (!read) return fail(read.error().message);
    *count = *read;
    return 0;
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
}

int stream_write(git_smart_subtransport_stream* base, const char* buffer, size_t length) {
  auto& stream = *reinterpret_cast<Stream*>(base);
  // Writes are refused on the listing stream and once the POST has gone out, because the body is
  // sent whole on the first read.
  if (stream.listing || stream.reply) return fail("the git server's reply has already begun");
  try {
    stream.request.append(buffer, length);
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
  return 0;
}

void stream_free(git_smart_subtransport_stream* base) { delete reinterpret_cast<Stream*>(base); }

int subtransport_action(git_smart_subtransport_stream** out, git_smart_subtransport* base, const char* url,
                        git_smart_service_t action) {
  auto& subtransport = *reinterpret_cast<Subtransport*>(base);
  if (action != GIT_SERVICE_UPLOADPACK_LS && action != GIT_SERVICE_UPLOADPACK) {
    return fail("only fetching is supported over HTTP");
  }
  try {
    auto stream = std::make_unique<Stream>();
    stream->base.subtransport = base;
    stream->base.read = stream_read;
    stream->base.write = stream_write;
    stream->base.free = stream_free;
    stream->owner = &subtransport;
    stream->listing = action == GIT_SERVICE_UPLOADPACK_LS;
    if (stream->listing) {
      // A new listing starts a fresh fetch, so a redirect from an earlier one is forgotten.
      subtransport.redirected_base.clear();
      stream->address = without_trailing_slashes(url) + std::string(advertisement_suffix);
    } else {
      const std::string base_address =
          subtransport.redirected_base.empty() ? without_trailing_slashes(url) : subtransport.redirected_base;
      stream->address = base_address + std::string(upload_pack_suffix);
    }
    *out = &stream.release()->base;
    return 0;
  } catch (const std::exception& failure) {
    return fail(failure.what());
  }
}

// Nothing to close here: each stream owns its reply and releases it in stream_free.
int subtransport_close(git_smart_subtransport*) { return 0; }

void subtransport_free(git_smart_subtransport* base) { delete reinterpret_cast<Subtransport*>(base); }

int make_subtransport(git_smart_subtransport** out, git_transport*, void* param) {
  // nothrow new turns an allocation failure into a libgit2 error instead of an exception crossing
  // into C.
  auto* subtransport = new (std::nothrow) Subtransport;
  if (subtransport == nullptr) return fail("out of memory");
  subtransport->base.action = subtransport_action;
  subtransport->base.close = subtransport_close;
  subtransport->base.free = subtransport_free;
  subtransport->connection = static_cast<service::HttpConnection*>(param);
  *out = &subtransport->base;
  return 0;
}

int make_transport(git_transport** out, git_remote* owner, void* param) {
  // param is definition_ from the registration. git_transport_smart uses it to create
  // subtransports through make_subtransport.
  return git_transport_smart(out, owner, param);
}

// libgit2 adds the "://" itself.
constexpr const char* schemes[] = {"http", "https"};

}  // namespace

// The definition sets the rpc flag, so each request is a separate HTTP exchange. Registration
// stops at the first refusal and stores the error in outcome_. definition_ must stay at this
// address while registered, since libgit2 keeps a pointer to it.
HttpTransportRegistration::HttpTransportRegistration(service::HttpConnection& connection)
    : definition_{make_subtransport, 1, &connection} {
  for (const char* scheme : schemes) {
    if (int code = git_transport_register(scheme, make_transport, &definition_); code != 0) {
      const git_error* error = git_error_last();
      outcome_ = make_error(std::string("cannot use the program's HTTP client for git: ") +
                            (error != nullptr && error->message != nullptr ? error->message : "refused"));
      return;
    }
    ++registered_;
  }
}

HttpTransportRegistration::~HttpTransportRegistration() {
  // registered_ counts only the schemes that went in, so exactly those are unregistered, in
  // schemes order.
  for (int i = 0; i < registered_; ++i) git_transport_unregister(schemes[i]);
}

}  // namespace rirederud::project::templates
