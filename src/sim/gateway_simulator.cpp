/*
 * Runs two loopback HTTPS servers, one per root, and plays configured faults to their clients.
 * start() makes the certificates, configures both servers and gives each a listening thread. A
 * request goes through handle(), which records it, takes a matching fault, waits out the delays,
 * builds the answer and passes it to send(). Server threads and public methods share one State:
 * its mutex guards the faults, the records and the stopping flag, while delays and handshake
 * counters are atomic. stop() raises the flag and wakes sleeping handlers before it joins the
 * listening threads.
 */
#include "sim/gateway_simulator.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <array>
#include <atomic>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/constants.h"
#include "core/json.h"
#include "platform/tcp_socket.h"
#include "platform/temp_dir.h"
#include "sim/answers.h"
#include "sim/certificates.h"
#include "sim/model_catalog.h"

namespace zephra::sim {
namespace fs = std::filesystem;

// TLS callbacks and handlers hold raw pointers to a slot and its State, so a slot must not move
// while its server runs. The fixed array inside the heap-allocated State guarantees that.
struct RootSlot {
  GatewaySimulator::State* state = nullptr;
  Root root = Root::primary;
  std::string host;
  // Zero asks start() for any free port; the chosen number is then stored here and used in the
  // root's URL.
  int port = 0;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  // A handshake that the client abandons raises handshakes_started but not this counter.
  std::atomic<int> handshakes_done{0};
  std::atomic<int> handshakes_started{0};
};

// deployment_id, the model list and the certificates are written before the servers that read them
// begin to listen, so handlers read them without the mutex.
struct GatewaySimulator::State {
  std::string deployment_id;
  std::atomic<long long> handshake_delay_ms{0};
  std::atomic<long long> request_delay_ms{0};
  CertificateSet certs;
  fs::path temp_dir;
  fs::path ca_file;
  std::array<RootSlot, 2> roots;

  mutable std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // Keyed by root and exact path; the path "*" stands for any path on that root.
  std::map<std::pair<Root, std::string>, Fault> faults;
  std::vector<RequestRecord> records;
  fs::path record_file;
  std::optional<Json> model_list;  // replaces the built-in list when set
  std::string model_list_text;     // the same list as given

  RootSlot& slot(Root r) { return roots[r == Root::primary ? 0 : 1]; }
  const RootSlot& slot(Root r) const { return roots[r == Root::primary ? 0 : 1]; }
  std::string root_url(Root r) const {
    return "https://" + slot(r).host + ":" + std::to_string(slot(r).port);
  }

  // Sleeps up to `delay`; false when the simulator is stopping.
  bool wait(std::chrono::milliseconds delay) {
    // wait_for returns the predicate's value, so a full sleep gives true, and a stop raised before
    // or during the call gives false at once. The mutex is free during the sleep, so other
    // requests can proceed.
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, delay, [&] { return stopping; });
  }
  bool is_stopping() const {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // An exact path takes precedence over "*". The fault is returned by value because its entry may
  // be erased here.
  std::optional<Fault> take_fault(Root r, const std::string& path) {
    std::lock_guard lock(mutex);
    auto it = faults.find({r, path});
    if (it == faults.end()) it = faults.find({r, "*"});
    if (it == faults.end()) return std::nullopt;
    Fault fault = it->second;
    // With times = 2, the first two matching requests get the fault and the second one erases it.
    // A value of zero or less is never counted down, so the fault lasts until it is cleared.
    if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
    return fault;
  }
};

namespace {

int g_ssl_index = -1;  // marks SSL objects whose handshake was counted

// OpenSSL calls this for many handshake events; only completion is of interest. The slot comes
// from the app data that start() attaches to the context.
void info_callback(const SSL* ssl, int where, int /*ret*/) {
  if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
  auto* slot = static_cast<RootSlot*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (!slot) return;
  // TLS 1.3 may signal "done" again for post-handshake messages: count each
  // connection once.
  auto* mutable_ssl = const_cast<SSL*>(ssl);
  // Any non-null value means "already counted"; the slot pointer merely serves as one.
  if (SSL_get_ex_data(mutable_ssl, g_ssl_index) != nullptr) return;
  SSL_set_ex_data(mutable_ssl, g_ssl_index, slot);
  slot->handshakes_done.fetch_add(1);
}

// Runs before the server has answered the ClientHello, so sleeping here is what the client sees as
// a slow handshake.
int client_hello_callback(SSL* ssl, int* /*alert*/, void* /*arg*/) {
  // Each answer goes out as several TLS records: without TCP_NODELAY on the
  // accepted socket, Nagle's algorithm holds the later ones back until the
  // client acknowledges the first.
  if (const int fd = SSL_get_fd(ssl); fd >= 0) platform::disable_nagle(fd);
  auto* slot = static_cast<RootSlot*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (slot) {
    slot->handshakes_started.fetch_add(1);
    const long long delay = slot->state->handshake_delay_ms.load();
    // The result is not needed: if the simulator is stopping, the handshake goes on without the
    // rest of the delay.
    if (delay > 0) slot->state->wait(std::chrono::milliseconds(delay));
  }
  return SSL_CLIENT_HELLO_SUCCESS;
}

std::string header_or_empty(const httplib::Request& req, const char* name) {
  return req.has_header(name) ? req.get_header_value(name) : std::string();
}

// A finished answer is sent with a known length. The other modes use a chunked provider, which
// httplib calls repeatedly; returning false from it ends the connection without completing the
// body.
void send(GatewaySimulator::State* state, httplib::Response& res, Answer answer, const Fault* fault) {
  const Fault::After after = fault ? fault->after : Fault::After::finish;
  res.status = answer.status;
  for (auto& [name, value] : answer.headers) res.set_header(name, value);
  if (after == Fault::After::finish) {
    res.set_content(answer.body, answer.content_type);
    return;
  }
  // The provider runs after handle() has returned, so the body needs shared ownership.
  auto body = std::make_shared<std::string>(std::move(answer.body));
  // `fault` cannot be null here, as a null one means finish. Its fields are copied because it
  // points at a local of handle(). drip_bytes is raised to at least 1, or the offset would never
  // advance.
  res.set_chunked_content_provider(
      answer.content_type, [state, body, after, cut_after = fault->cut_after,
                            drip_bytes = std::max<std::size_t>(1, fault->drip_bytes),
                            drip_interval = fault->drip_interval](size_t offset, httplib::DataSink& sink) {
        // A 10-byte body with drip_bytes = 4 goes out as 4, 4 and 2 bytes, with a pause before the
        // second and third; the next call ends the stream.
        if (after == Fault::After::drip) {
          // `offset` counts what was already sent.
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          if (offset > 0 && !state->wait(drip_interval)) return false;
          return sink.write(body->data() + offset, std::min(drip_bytes, body->size() - offset));
        }
        if (offset == 0) {
          // Cut sends at most cut_after bytes; hang and endless begin with the whole body.
          const std::size_t first =
              after == Fault::After::cut ? std::min(cut_after, body->size()) : body->size();
          if (first > 0 && !sink.write(body->data(), first)) return false;
          if (after == Fault::After::cut) return false;  // drop the connection mid-body
        }
        if (after == Fault::After::hang) {
          // Keeps the response open without sending more, and occupies its worker thread until the
          // simulator stops.
          while (state->wait(std::chrono::milliseconds(50))) {
          }
          return false;
        }
        // Endless: ping events until the client leaves or the simulator stops.
        static const std::string ping = "event: ping\ndata: {\"type\": \"ping\"}\n\n";
        if (!state->wait(std::chrono::milliseconds(5))) return false;
        return sink.write(ping.data(), ping.size());
      });
}

// What the record says about the credential, the model and streaming; the key
// itself is only judged, never kept.
void describe(const httplib::Request& req, RequestRecord& record) {
  // The header precedence and the Bearer rewriting match credential() in answers.cpp, so the
  // record agrees with the verdict the answer is based on.
  std::optional<std::string> authorization;
  if (req.has_header("Authorization")) {
    authorization = req.get_header_value("Authorization");
    if (authorization->rfind("Bearer ", 0) == 0) record.credential = "bearer";
  } else if (req.has_header("x-api-key")) {
    authorization = "Bearer " + req.get_header_value("x-api-key");
    record.credential = "x-api-key";
  }
  record.key_accepted = judge_key(authorization).status == 200;
  if (req.method != "POST") return;
  try {
    const Json body = parse_json(req.body);
    const Json& model = member_or_null(body, "model");
    if (model.is_string()) record.model = model.get<std::string>();
    record.stream = member_or_null(body, "stream") == Json(true);
  } catch (const std::exception&) {
    // Not JSON: the record keeps the raw body only.
  }
}

// The body and the authorization flag are left out of the line. The caller holds the state's
// mutex, which keeps lines from parallel requests from mixing.
void append_record_line(const fs::path& file, const RequestRecord& r) {
  const Json line = {{"root", r.root == Root::primary ? "primary" : "legacy"},
                     {"method", r.method},
                     {"path", r.path},
                     {"credential", r.credential},
                     {"key_accepted", r.key_accepted},
                     {"model", r.model},
                     {"stream", r.stream},
                     {"user_agent", r.user_agent},
                     {"accept", r.accept},
                     {"content_type", r.content_type},
                     {"anthropic_version", r.anthropic_version},
                     {"anthropic_beta", r.anthropic_beta}};
  // Opened anew for each record, so a line is in the file as soon as this returns.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << line.dump() << "\n";
}

void handle(GatewaySimulator::State* state, Root root, const httplib::Request& req, httplib::Response& res) {
  RequestRecord record;
  record.root = root;
  record.method = req.method;
  record.path = req.path;
  record.authorization = req.has_header("Authorization") || req.has_header("x-api-key");
  record.user_agent = header_or_empty(req, "User-Agent");
  record.accept = header_or_empty(req, "Accept");
  record.content_type = header_or_empty(req, "Content-Type");
  record.anthropic_version = header_or_empty(req, "anthropic-version");
  record.anthropic_beta = header_or_empty(req, "anthropic-beta");
  if (req.method == "POST") record.body = req.body;
  // Done before taking the lock, so parsing a body does not hold up other requests.
  describe(req, record);
  {
    // Recording comes before the fault and the delays, so a request is visible in requests() even
    // while its answer is still held back.
    std::lock_guard lock(state->mutex);
    if (!state->record_file.empty()) append_record_line(state->record_file, record);
    state->records.push_back(std::move(record));
  }

  // This uses up one of the fault's `times`, even if the wait below is cut short by a stop.
  const std::optional<Fault> fault = state->take_fault(root, req.path);
  auto delay = std::chrono::milliseconds(state->request_delay_ms.load());
  if (fault) delay += fault->delay;
  if (delay.count() > 0 && !state->wait(delay)) {
    res.status = 503;
    return;
  }

  // The marker names the primary root even when the request came in on the legacy one.
  AnswerContext context{state->deployment_id, state->root_url(Root::primary),
                        state->model_list ? &*state->model_list : nullptr,
                        state->model_list ? &state->model_list_text : nullptr};
  Answer answer;
  // A status or body in the fault replaces the route's answer: a body alone goes out with 200, a
  // status alone with a generated JSON body. A fault with neither, such as a pure delay, keeps the
  // normal answer, and its headers and `after` still apply.
  if (fault && (fault->status != 0 || fault->body)) {
    answer.status = fault->status != 0 ? fault->status : 200;
    answer.body = fault->body
                      ? *fault->body
                      : "{\"ok\": false, \"error\": \"status " + std::to_string(answer.status) + "\"}";
    answer.content_type = "application/json";
  } else {
    answer = normal_answer(context, req);
  }
  if (fault) {
    if (fault->content_type) answer.content_type = *fault->content_type;
    for (const auto& header : fault->headers) answer.headers.push_back(header);
  }
  send(state, res, std::move(answer), fault ? &*fault : nullptr);
}

fs::path make_temp_dir() {
  try {
    return platform::make_private_temp_dir("zephra-sim-");
  } catch (const fs::filesystem_error&) {
    throw std::runtime_error("simulator: cannot create a temporary folder");
  }
}

}  // namespace

GatewaySimulator::GatewaySimulator() : GatewaySimulator(Options{}) {}

// Only prepares the state; no port is opened before start(). A model list that does not parse
// throws from here.
GatewaySimulator::GatewaySimulator(Options options)
    : options_(std::move(options)), state_(std::make_shared<State>()) {
  state_->deployment_id =
      options_.deployment_id.empty() ? std::string(ZEPHRA_DEPLOYMENT_ID) : options_.deployment_id;
  state_->handshake_delay_ms = options_.handshake_delay.count();
  state_->request_delay_ms = options_.request_delay.count();
  state_->record_file = options_.record_file;
  // A list that is not JSON is a mistake of the caller: refuse it at once.
  if (!options_.model_list.empty()) {
    state_->model_list = parse_json(options_.model_list, BigIntegers::as_float);
    state_->model_list_text = options_.model_list;
  }
  state_->roots[0].root = Root::primary;
  state_->roots[0].host = "127.0.0.1";
  state_->roots[0].port = options_.primary_port;
  state_->roots[1].root = Root::legacy;
  state_->roots[1].host = "127.0.0.2";
  state_->roots[1].port = options_.legacy_port;
  for (auto& slot : state_->roots) slot.state = state_.get();
}

GatewaySimulator::~GatewaySimulator() {
  // Must come first: the server threads use raw pointers into the state, and handlers may still be
  // running.
  stop();
  std::error_code ignored;
  if (!state_->temp_dir.empty()) fs::remove_all(state_->temp_dir, ignored);
}

void GatewaySimulator::start() {
  static std::once_flag once;
  // The index belongs to the whole process, so all simulators share one and it is reserved a
  // single time.
  std::call_once(once, [] { g_ssl_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
  State* state = state_.get();
  state->certs = make_certificates({"127.0.0.1", "127.0.0.2"});
  state->temp_dir = make_temp_dir();
  state->ca_file = state->temp_dir / "ca.pem";
  {
    std::ofstream out(state->ca_file, std::ios::binary);
    out << state->certs.ca_pem;
    if (!out) throw std::runtime_error("simulator: cannot write the CA file");
  }
  {
    std::lock_guard lock(state->mutex);
    // Lowers the flag left by an earlier stop(); otherwise each wait() would report stopping at
    // once.
    state->stopping = false;
  }
  const std::size_t threads = options_.threads;
  for (auto& slot : state->roots) {
    RootSlot* slot_ptr = &slot;
    // Returning false from this setup makes is_valid() false, which is turned into an exception
    // below. The context takes its own references to the certificate and key.
    slot.server = std::make_unique<httplib::SSLServer>([state, slot_ptr](SSL_CTX& ctx) {
      SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
      if (SSL_CTX_use_certificate(&ctx, state->certs.server_cert.get()) != 1) return false;
      if (SSL_CTX_use_PrivateKey(&ctx, state->certs.server_key.get()) != 1) return false;
      SSL_CTX_set_app_data(&ctx, slot_ptr);
      SSL_CTX_set_info_callback(&ctx, info_callback);
      SSL_CTX_set_client_hello_cb(&ctx, client_hello_callback, nullptr);
      return true;
    });
    if (!slot.server->is_valid()) throw std::runtime_error("simulator: TLS server setup failed");
    httplib::SSLServer& server = *slot.server;
    // httplib takes ownership of the pool. Its size limits how many connections are served at
    // once, and a delayed or hanging answer occupies one thread throughout.
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(1000);
    server.set_read_timeout(5);
    server.set_write_timeout(5);
    const Root root = slot.root;
    auto handler = [state, root](const httplib::Request& req, httplib::Response& res) {
      handle(state, root, req, res);
    };
    // One handler receives GET and POST for any path; choosing the route is left to normal_answer,
    // so unknown paths are recorded and can have faults too.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      res.status = 500;
      res.set_content("{\"error\": \"simulator failure\"}", "application/json");
    });
    // Binding happens on this thread, before the listening thread exists, so a failure reaches the
    // caller as an exception and the port is known when start() returns.
    if (slot.port == 0) {
      slot.port = server.bind_to_any_port(slot.host);
      if (slot.port <= 0) throw std::runtime_error("simulator: cannot bind " + slot.host);
    } else if (!server.bind_to_port(slot.host, slot.port)) {
      throw std::runtime_error("simulator: cannot bind " + slot.host + ":" + std::to_string(slot.port));
    }
    slot.thread = std::thread([&server] { server.listen_after_bind(); });
  }
  // stop() only stops a server that already runs its loop.
  for (auto& slot : state->roots)
    while (!slot.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Can be called again, or without start(): missing servers and threads already joined are skipped.
void GatewaySimulator::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  // Without this, the joins below would wait for sleeping handlers to run out their delays.
  state_->wake.notify_all();
  for (auto& slot : state_->roots) {
    if (slot.server) slot.server->stop();
    if (slot.thread.joinable()) slot.thread.join();
  }
}

std::string GatewaySimulator::primary_root() const { return state_->root_url(Root::primary); }
std::string GatewaySimulator::legacy_root() const { return state_->root_url(Root::legacy); }
std::string GatewaySimulator::root(Root which) const { return state_->root_url(which); }
// Reaches the primary server by host name instead of address; the port is the same.
std::string GatewaySimulator::alias_root() const {
  return "https://localhost:" + std::to_string(state_->slot(Root::primary).port);
}
int GatewaySimulator::port(Root which) const { return state_->slot(which).port; }
fs::path GatewaySimulator::ca_file() const { return state_->ca_file; }
const std::string& GatewaySimulator::ca_pem() const { return state_->certs.ca_pem; }
const std::string& GatewaySimulator::deployment_id() const { return state_->deployment_id; }

std::string GatewaySimulator::marker_body(MarkerKind kind) const {
  return sim::marker_body(AnswerContext{state_->deployment_id, primary_root()}, kind);
}

// Replaces a fault already set for the same root and path, including its remaining count.
void GatewaySimulator::set_fault(Root root, const std::string& path, Fault fault) {
  std::lock_guard lock(state_->mutex);
  state_->faults[{root, path}] = std::move(fault);
}

// Removes only this exact key: a "*" fault goes on matching the path.
void GatewaySimulator::clear_fault(Root root, const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->faults.erase({root, path});
}

void GatewaySimulator::clear_faults() {
  std::lock_guard lock(state_->mutex);
  state_->faults.clear();
}

void GatewaySimulator::redirect_to_other_root(Root root, const std::string& path, int status) {
  const Root other = root == Root::primary ? Root::legacy : Root::primary;
  Fault fault;
  fault.status = status;
  // Set to empty rather than left unset, because handle() would otherwise generate a JSON error
  // body for the status.
  fault.body = "";
  fault.content_type = "text/plain";
  // Built from the other root's current port, so with system-chosen ports this must be called
  // after start().
  fault.headers.push_back({"Location", state_->root_url(other) + path});
  set_fault(root, path, std::move(fault));
}

void GatewaySimulator::set_request_delay(std::chrono::milliseconds delay) {
  state_->request_delay_ms = delay.count();
}

void GatewaySimulator::set_handshake_delay(std::chrono::milliseconds delay) {
  state_->handshake_delay_ms = delay.count();
}

// Returns a copy made under the lock, which the caller can walk through while new requests arrive.
std::vector<RequestRecord> GatewaySimulator::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<RequestRecord> GatewaySimulator::requests(Root root) const {
  std::vector<RequestRecord> out;
  // Moving is fine here: requests() returned a temporary copy, so the stored records are
  // untouched.
  for (auto& r : requests())
    if (r.root == root) out.push_back(std::move(r));
  return out;
}

std::size_t GatewaySimulator::request_count(Root root, const std::string& path) const {
  std::size_t n = 0;
  for (const auto& r : requests())
    if (r.root == root && r.path == path) ++n;
  return n;
}

int GatewaySimulator::tls_connections(Root root) const { return state_->slot(root).handshakes_done.load(); }

int GatewaySimulator::tls_handshakes_started(Root root) const {
  return state_->slot(root).handshakes_started.load();
}

// Connections that stay open are not counted again, so after this a reused one can add records
// while tls_connections() remains 0.
void GatewaySimulator::clear_records() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
  for (auto& slot : state_->roots) {
    slot.handshakes_done = 0;
    slot.handshakes_started = 0;
  }
}

}  // namespace zephra::sim
