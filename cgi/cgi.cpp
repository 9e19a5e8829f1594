/*
** The CGI request layer: environment capture, the form-entry list, the
** url-encoded form decoder, the body reader and the program entry.
**
** The request's input is decoded once, here, into owned strings; nothing
** later sees the raw query string or body bytes through this layer.
*/
#include "cgi/cgi.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "cgi/page.h"
#include "vm/ascii.h"

std::string cgiServerSoftware;
std::string cgiServerName;
std::string cgiGatewayInterface;
std::string cgiServerProtocol;
std::string cgiServerPort;
std::string cgiRequestMethod;
std::string cgiPathInfo;
std::string cgiPathTranslated;
std::string cgiScriptName;
std::string cgiQueryString;
std::string cgiRemoteHost;
std::string cgiRemoteAddr;
std::string cgiAuthType;
std::string cgiRemoteUser;
std::string cgiRemoteIdent;
std::string cgiContentType;
std::string cgiAccept;
std::string cgiUserAgent;
std::string cgiReferer;
int cgiContentLength = 0;
std::string PROGRAMNAME;

namespace {

/*
** The list.  A deque keeps references to its elements valid when entries
** are added at either end, which cgiString's callers rely on.
*/
std::deque<FormEntry> entries;


const FormEntry* find_entry(std::string_view name) {
  for (const FormEntry& e : entries)
    if (equals_ignoring_case(e.name, name)) return &e;
  return nullptr;
}

/* The value of one hex digit; any other byte counts as 0. */
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return unsigned(c - '0');
  if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
  return 0;
}

/*
** Decodes one name or value (the bytes between its delimiters).  Stops at
** a decoded byte 0 and drops an escape that the end of the part cuts off.
*/
std::string decode_part(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      if (part.size() - i < 3) break; /* cut off: nothing written */
      c = char(hex_value(part[i + 1]) * 16 + hex_value(part[i + 2]));
      i += 2;
    }
    if (c == '\0') break;
    out.push_back(c);
  }
  return out;
}

/* The request being read: its variables and its body (standard input and the environment in CGI). */
const RequestSource* source = nullptr;

const char* environment_variable(const char* name) { return std::getenv(name); }
bool standard_input_body(size_t length, std::string* body) { return cgiReadBody(STDIN_FILENO, length, body); }
const RequestSource kCgiSource{environment_variable, standard_input_body};

/* Reads a request variable; unset gives "". */
std::string env(const char* name) {
  const char* v = source->variable(name);
  return v ? std::string(v) : std::string();
}

/*
** CONTENT_LENGTH as a number: optional blanks, an optional sign, at least
** one decimal digit, optional blanks.  Anything else, and any negative
** value, gives 0; values beyond int are held as INT_MAX.
*/
int parse_content_length(std::string_view s) {
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < s.size() && blank(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t digits_start = i;
  long long n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (n < INT_MAX) n = n * 10 + (s[i] - '0');
    ++i;
  }
  if (i == digits_start) return 0;
  while (i < s.size() && blank(s[i])) ++i;
  if (i != s.size() || negative) return 0;
  return n > INT_MAX ? INT_MAX : int(n);
}

void read_environment() {
  cgiServerSoftware = env("SERVER_SOFTWARE");
  cgiServerName = env("SERVER_NAME");
  cgiGatewayInterface = env("GATEWAY_INTERFACE");
  cgiServerProtocol = env("SERVER_PROTOCOL");
  cgiServerPort = env("SERVER_PORT");
  cgiRequestMethod = env("REQUEST_METHOD");
  cgiPathInfo = env("PATH_INFO");
  cgiPathTranslated = env("PATH_TRANSLATED");
  cgiScriptName = env("SCRIPT_NAME");
  cgiQueryString = env("QUERY_STRING");
  cgiRemoteHost = env("REMOTE_HOST");
  cgiRemoteAddr = env("REMOTE_ADDR");
  cgiAuthType = env("AUTH_TYPE");
  cgiRemoteUser = env("REMOTE_USER");
  cgiRemoteIdent = env("REMOTE_IDENT");
  cgiContentType = env("CONTENT_TYPE");
  cgiAccept = env("HTTP_ACCEPT");
  cgiUserAgent = env("HTTP_USER_AGENT");
  cgiReferer = env("HTTP_REFERER");
  cgiContentLength = parse_content_length(env("CONTENT_LENGTH"));
}

/*
** Decodes the request's form input according to method and content type.
** Returns false when the body cannot be read or memory runs out.
*/
bool read_form_input() {
  if (equals_ignoring_case(cgiRequestMethod, "post")) {
    if (!equals_ignoring_case(cgiContentType, "application/x-www-form-urlencoded")) return true;
    if (cgiContentLength == 0) return true;
    std::string body;
    if (!source->read_body(size_t(cgiContentLength), &body)) return false;
    return cgiParseFormInput(body);
  }
  if (equals_ignoring_case(cgiRequestMethod, "get")) {
    cgiContentLength = cgiQueryString.size() > size_t(INT_MAX) ? INT_MAX : int(cgiQueryString.size());
    return cgiParseFormInput(cgiQueryString);
  }
  return true;
}

}  // namespace

const std::string* cgiString(std::string_view name) {
  const FormEntry* e = find_entry(name);
  return e ? &e->value : nullptr;
}

int cgiFormString(std::string_view name, std::string* result, size_t max) {
  std::string scratch;
  std::string& out = result ? *result : scratch;
  out.clear();
  const FormEntry* e = find_entry(name);
  if (!e) return FORM_NOT_FOUND;

  /* Fold line ends into the whole copy first, then bound it. */
  const std::string& v = e->value;
  std::string folded;
  folded.reserve(v.size());
  for (size_t i = 0; i < v.size();) {
    if (v[i] != '\r' && v[i] != '\n') {
      folded.push_back(v[i++]);
      continue;
    }
    size_t crs = 0, lfs = 0;
    for (; i < v.size() && (v[i] == '\r' || v[i] == '\n'); ++i) (v[i] == '\r' ? crs : lfs)++;
    folded.append(crs > lfs ? crs : lfs, '\n');
  }

  const size_t room = max > 0 ? max - 1 : 0;
  if (folded.size() > room) {
    folded.resize(room);
    out = std::move(folded);
    return FORM_TRUNCATED;
  }
  out = std::move(folded);
  return out.empty() ? FORM_EMPTY : FORM_SUCCESS;
}

void InsertEntry(std::string_view name, std::string_view value) {
  entries.push_front(FormEntry{std::string(name), std::string(value)});
}

const std::deque<FormEntry>& cgiFormEntries() { return entries; }

void cgiFreeEntries() { std::deque<FormEntry>().swap(entries); }

bool cgiParseFormInput(std::string_view input) {
  try {
    size_t pos = 0;
    while (pos < input.size()) {
      const size_t eq = input.find('=', pos);
      if (eq == std::string_view::npos) break; /* trailing part without "=" */
      const size_t amp = input.find('&', eq + 1);
      const size_t value_end = amp == std::string_view::npos ? input.size() : amp;
      FormEntry e{decode_part(input.substr(pos, eq - pos)),
                  decode_part(input.substr(eq + 1, value_end - eq - 1))};
      entries.push_back(std::move(e));
      if (amp == std::string_view::npos) break;
      pos = amp + 1;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool cgiReadBody(int fd, size_t length, std::string* body) {
  if (length > kMaxRequestBody) return false;
  try {
    body->assign(length, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::read(fd, body->data() + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false; /* error, or the stream ended early */
    got += size_t(n);
  }
  return true;
}

std::string String2HREF(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x30 && b <= 0x7F) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

void cgiHeaderContentType(std::string_view type) {
  cgiOut.write("Content-type: ");
  cgiOut.write(type);
  cgiOut.write("\n\n");
}

std::string cgiProgramName(std::string_view argv0) {
  const size_t slash = argv0.rfind('/');
  std::string_view base = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  if (base.size() > kProgramNameMax) base = base.substr(0, kProgramNameMax);
  std::string name(base);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return name;
}

const char* cgiVariable(const char* name) {
  if (source && source != &kCgiSource)
    if (const char* v = source->variable(name)) return v;
  return std::getenv(name);
}

int cgi_serve(const RequestSource& request, int (*body)()) {
  source = &request;
  read_environment();
  cgiFreeEntries();
  int result = -1;
  if (read_form_input()) result = body();
  cgiFreeEntries();
  cgiOut.flush();
  return result;
}

int cgi_main(int argc, char** argv, int (*body)()) {
  PROGRAMNAME = cgiProgramName(argc > 0 && argv && argv[0] ? argv[0] : "");
  return cgi_serve(kCgiSource, body);
}
