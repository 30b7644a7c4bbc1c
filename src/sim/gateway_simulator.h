#pragma once
// A stand-in for the Zephra Ondara gateway: a real HTTPS server on two
// loopback roots (primary on 127.0.0.1, legacy on 127.0.0.2, ephemeral ports)
// with an ephemeral CA. It answers the deployment marker, the access check,
// the model list, streamed Messages and Responses requests; keys choose the
// behaviour (README.md) and faults can be set per root and path. Every
// request is recorded (never the key), and TLS handshakes are counted.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zephra::sim {

enum class Root { primary, legacy };

// Paths the simulator serves.
inline constexpr const char* MARKER_PATH = "/.well-known/zephraondara-br.json";
inline constexpr const char* ACCESS_PATH = "/v1/access/validate";
inline constexpr const char* MODELS_PATH = "/v1/models";
inline constexpr const char* MESSAGES_PATH = "/v1/messages";
inline constexpr const char* RESPONSES_PATH = "/v1/responses";

// What a root does instead of (or on top of) its normal answer.
struct Fault {
  // Answer with this status (0: the normal answer's status). With a status or
  // a body set, the normal answer is replaced.
  int status = 0;
  std::optional<std::string> body;
  std::optional<std::string> content_type;                   // default "application/json"
  std::vector<std::pair<std::string, std::string>> headers;  // added to the answer (e.g. Location)
  // Wait before answering (the client sees nothing, not even headers).
  std::chrono::milliseconds delay{0};
  // After the answer's headers and body:
  enum class After {
    finish,   // a normal, complete answer
    cut,      // the connection drops after `cut_after` body bytes
    hang,     // the whole body, then silence until the client gives up
    endless,  // the whole body, then ping events forever
    drip,     // the body `drip_bytes` at a time, one piece every `drip_interval`
  } after = After::finish;
  std::size_t cut_after = 0;
  std::size_t drip_bytes = 1;
  std::chrono::milliseconds drip_interval{100};
  // How many requests this fault serves before it lapses; -1: all of them.
  int times = -1;
};

// Marker bodies for the usual faults, for Fault::body.
enum class MarkerKind {
  valid,            // {"deployment": id, "api_base": primary}
  api_base_slash,   // api_base with a trailing "/"
  deployment_typo,  // one character of the deployment id changed
  missing_api_base,
  with_bom,    // the valid marker behind a UTF-8 byte-order mark
  oversized,   // the valid marker padded with spaces past 4096 bytes
  not_object,  // a JSON array
};

struct RequestRecord {
  Root root;
  std::string method;
  std::string path;
  bool authorization = false;  // an Authorization header came (its value is never kept)
  std::string credential;      // how the key came: "bearer", "x-api-key" or "" (none)
  bool key_accepted = false;   // the key was well formed and not refused
  std::string model;           // the request body's "model" (POST), "" when none
  bool stream = false;         // the request body's "stream" is true
  std::string user_agent;
  std::string accept;
  std::string content_type;
  std::string anthropic_version;
  std::string anthropic_beta;  // e.g. "context-1m-..." when a client asks for the long context
  std::string body;            // request body (POST); never holds a key
};

class GatewaySimulator {
 public:
  struct Options {
    // The deployment id the marker names; empty: the program's ZEPHRA_DEPLOYMENT_ID.
    std::string deployment_id;
    // Fixed ports (0: ephemeral).
    int primary_port = 0;
    int legacy_port = 0;
    // Added to every TLS handshake (server side, before its first answer).
    std::chrono::milliseconds handshake_delay{0};
    // Added to every request on both roots (before the answer).
    std::chrono::milliseconds request_delay{0};
    // Server worker threads (hanging and endless answers each hold one).
    std::size_t threads = 32;
    // When set, every request is also appended to this file as one JSON line
    // (the record's members, never the key), for scripts that run real clients.
    std::filesystem::path record_file;
    // When not empty, the model list (JSON text) every accepted key gets
    // instead of the built-in one; the models it names are the ones offered.
    std::string model_list;
  };

  GatewaySimulator();
  explicit GatewaySimulator(Options options);
  ~GatewaySimulator();
  GatewaySimulator(const GatewaySimulator&) = delete;
  GatewaySimulator& operator=(const GatewaySimulator&) = delete;

  // Makes the CA and the certificate, binds both roots and starts serving.
  // Throws std::runtime_error when a root cannot be bound.
  void start();
  // Stops both roots; hanging answers end. Idempotent.
  void stop();

  std::string primary_root() const;  // "https://127.0.0.1:PORT"
  std::string legacy_root() const;   // "https://127.0.0.2:PORT"
  std::string root(Root which) const;
  // The primary root under a host name its certificate does not carry.
  std::string alias_root() const;  // "https://localhost:PORT"
  int port(Root which) const;
  // The CA certificate (PEM file) clients must trust to reach the roots.
  std::filesystem::path ca_file() const;
  const std::string& ca_pem() const;
  const std::string& deployment_id() const;

  std::string marker_body(MarkerKind kind) const;

  // Faults. `path` is an exact request path, or "*" for every path of the
  // root (an exact path's fault wins). Setting a fault replaces the previous
  // one for that root and path.
  void set_fault(Root root, const std::string& path, Fault fault);
  void clear_fault(Root root, const std::string& path);
  void clear_faults();
  // A 3xx to the other root, same path.
  void redirect_to_other_root(Root root, const std::string& path, int status = 302);
  void set_request_delay(std::chrono::milliseconds delay);
  void set_handshake_delay(std::chrono::milliseconds delay);

  // Records.
  std::vector<RequestRecord> requests() const;
  std::vector<RequestRecord> requests(Root root) const;
  std::size_t request_count(Root root, const std::string& path) const;
  // TLS connections whose handshake completed on `root`.
  int tls_connections(Root root) const;
  // Handshakes that started on `root` (completed or not).
  int tls_handshakes_started(Root root) const;
  void clear_records();

  struct State;  // shared with the server threads

 private:
  Options options_;
  std::shared_ptr<State> state_;
};

}  // namespace zephra::sim
