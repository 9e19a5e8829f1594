/*
** The CGI request layer: the program's view of the HTTP request.
**
** At start-up cgi_main captures the CGI environment into the globals below,
** derives PROGRAMNAME from the invocation name, decodes the form input (the
** query string of a GET, the url-encoded body of a POST) once into an owned,
** ordered list of name/value entries, and then runs the request driver.
** Everything after that reads the request only through these globals and
** the form-entry accessors.
**
** The form-entry list keeps the order of the input and keeps duplicates.
** Entries added while the request runs (InsertEntry) go to the front, so
** they hide earlier entries of the same name without removing them.
** Lookups compare names without regard to ASCII letter case and take the
** first match.
**
** All of this lives for one request: a FastCGI process fills it anew
** for each request it accepts (cgi_serve).  Nothing here
** writes to the page on its own except cgiHeaderContentType.
*/
#ifndef QUARN_CGI_CGI_H
#define QUARN_CGI_CGI_H

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

/* The CGI environment, read once at start-up; an unset variable is "". */
extern std::string cgiServerSoftware;    /* SERVER_SOFTWARE */
extern std::string cgiServerName;        /* SERVER_NAME */
extern std::string cgiGatewayInterface;  /* GATEWAY_INTERFACE */
extern std::string cgiServerProtocol;    /* SERVER_PROTOCOL */
extern std::string cgiServerPort;        /* SERVER_PORT */
extern std::string cgiRequestMethod;     /* REQUEST_METHOD */
extern std::string cgiPathInfo;          /* PATH_INFO */
extern std::string cgiPathTranslated;    /* PATH_TRANSLATED */
extern std::string cgiScriptName;        /* SCRIPT_NAME */
extern std::string cgiQueryString;       /* QUERY_STRING */
extern std::string cgiRemoteHost;        /* REMOTE_HOST */
extern std::string cgiRemoteAddr;        /* REMOTE_ADDR */
extern std::string cgiAuthType;          /* AUTH_TYPE */
extern std::string cgiRemoteUser;        /* REMOTE_USER */
extern std::string cgiRemoteIdent;       /* REMOTE_IDENT */
extern std::string cgiContentType;       /* CONTENT_TYPE */
extern std::string cgiAccept;            /* HTTP_ACCEPT */
extern std::string cgiUserAgent;         /* HTTP_USER_AGENT */
extern std::string cgiReferer;           /* HTTP_REFERER */

/*
** CONTENT_LENGTH as a number: 0 when unset, not a decimal number or
** negative; a value beyond the range of int is held as INT_MAX.  For a GET
** request it is the length of the query string instead.
*/
extern int cgiContentLength;

/*
** The program's invocation name in upper case (only a-z are changed): the
** last path component of argv[0], so that "quarn" and
** "/usr/lib/cgi-bin/quarn" both give "QUARN".  At most kProgramNameMax
** bytes; a longer name is cut.  The settings use it as their key prefix.
*/
extern std::string PROGRAMNAME;
inline constexpr size_t kProgramNameMax = 39;

/*
** The largest POST body the program accepts.  A CONTENT_LENGTH above it is
** treated like a body that cannot be read: the request ends before the
** driver runs.  Shop forms are a few kilobytes; the cap keeps a forged
** header from making the program allocate gigabytes.
*/
inline constexpr size_t kMaxRequestBody = size_t(16) << 20;

/* One decoded form field.  The value may be empty; neither holds a NUL. */
struct FormEntry {
  std::string name;
  std::string value;
};

/* Result codes of cgiFormString. */
enum FormResult {
  FORM_SUCCESS = 0,    /* copied in full, not empty */
  FORM_TRUNCATED = 1,  /* did not fit; *result holds what fitted */
  FORM_EMPTY = 3,      /* the field exists, its value is empty */
  FORM_NOT_FOUND = 4,  /* no field of that name; *result is "" */
};

/*
** The value of the first entry named name (ASCII case ignored), or nullptr.
** The pointer refers to the stored value itself and stays valid until
** cgiFreeEntries: adding entries does not move existing ones.
*/
const std::string* cgiString(std::string_view name);

/*
** Copies the value of the first entry named name into *result, bounded as
** for a caller's buffer of max bytes including its terminating NUL: at most
** max - 1 bytes are stored (max 0 is taken as max 1).  Line ends are
** folded on the way: a run of CR and LF bytes in any order becomes as many
** LF bytes as the larger of the two counts (CR LF -> LF, LF LF -> LF LF,
** CR CR LF -> LF LF).  Returns a FormResult; *result is always set
** (result may be nullptr when only the code is wanted).
*/
int cgiFormString(std::string_view name, std::string* result, size_t max);

/* Adds a copy of name and value at the front of the list. */
void InsertEntry(std::string_view name, std::string_view value);

/*
** All entries in list order (run-time insertions first, then the input's
** entries in input order).  Do not call InsertEntry while iterating: it
** invalidates iterators (though not references to entries).
*/
const std::deque<FormEntry>& cgiFormEntries();

/* Empties the list (end of request; tests use it to start afresh). */
void cgiFreeEntries();

/*
** Decodes url-encoded form input (a query string or a POST body) and
** appends its entries to the list in input order.  Each part "name=value"
** ends at the next "&" after its "="; the name may itself contain "&".  A
** trailing part without "=" is ignored.  In names and values "+" is a
** blank and "%XY" the byte with hex digits X and Y, where a byte that is
** not a hex digit counts as 0; an escape cut off by the end of its part
** writes nothing, and a decoded byte 0 ends that name or value.  Returns
** false only when memory runs out (the entries decoded so far stay).
*/
bool cgiParseFormInput(std::string_view input);

/*
** Reads exactly length bytes from file descriptor fd into *body (retrying
** interrupted and partial reads).  Returns false when the stream ends or
** fails before length bytes arrived, or when length exceeds
** kMaxRequestBody.
*/
bool cgiReadBody(int fd, size_t length, std::string* body);

/*
** Encodes text for use inside a link: bytes 0x30 to 0x7F stay as they are,
** every other byte becomes "%" and two upper-case hex digits.  The result
** is a new string of whatever length the encoding needs, so the 200-byte
** buffer limit of in-place encoding does not arise.
*/
std::string String2HREF(std::string_view text);

/* Writes "Content-type: <type>" and two line feeds to the page. */
void cgiHeaderContentType(std::string_view type);

/* The upper-cased last path component of argv0, cut to kProgramNameMax. */
std::string cgiProgramName(std::string_view argv0);

/*
** Where a request comes from: its variables (the CGI environment) and its
** body.  A CGI process reads its environment and standard input; a
** FastCGI process reads the parameters and the input stream of the
** request it has accepted.
*/
struct RequestSource {
  const char* (*variable)(const char* name);            /* nullptr when unset */
  bool (*read_body)(size_t length, std::string* body);  /* exactly length bytes, as cgiReadBody */
};

/*
** A variable of the request being served (a CGI variable or a header the
** web server passed on), else of the process's environment; nullptr when
** neither has it.
*/
const char* cgiVariable(const char* name);

/*
** Serves one request from source as cgi_main does (PROGRAMNAME set
** before).  A body that cannot be read ends it with -1, nothing written.
*/
int cgi_serve(const RequestSource& source, int (*body)());

/*
** The program entry.  Reads the environment, sets PROGRAMNAME from argv[0],
** decodes the form input (POST of type application/x-www-form-urlencoded:
** the body of CONTENT_LENGTH bytes from standard input; GET: the query
** string; method and type compared without regard to case; anything else:
** no entries).  If the body cannot be read in full, is larger than
** kMaxRequestBody, or memory runs out, returns -1 having written nothing.
** Otherwise runs body(), empties the list, flushes the page and returns
** body's result.
*/
int cgi_main(int argc, char** argv, int (*body)());

#endif
