/*
** The page: every byte quarn sends to the web server (header and body)
** goes through one buffered writer, cgiOut.  It is flushed when the buffer
** fills, before a child process is started that may write to the same
** standard output, and when the program ends.
**
** Texts are written as they are; nothing here interprets a format.
**
** A FastCGI process sends its pages through the FastCGI connection
** instead of standard output (redirect), and begins every request's page
** afresh (reset).
*/
#ifndef QUARN_CGI_PAGE_H
#define QUARN_CGI_PAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

/* Where a redirected page goes: the bytes of each flush, in order. */
class PageOutput {
 public:
  virtual ~PageOutput() = default;
  virtual void send(std::string_view bytes) = 0;
};

class PageWriter {
 public:
  void write(std::string_view text);
  void put(char c);
  void write_int(int64_t n);  /* decimal, minus sign when negative */

  /* Hands everything buffered to standard output (or the capture string). */
  void flush();

  /* How many bytes have been written so far, sent and buffered. */
  size_t position() const { return sent_ + used_; }

  /*
  ** Takes back everything written after position (a value of position()),
  ** for a page that must not reach the visitor after all.  Possible only
  ** while all of it is still buffered: false, and nothing taken back, when
  ** some of it has been sent already.
  */
  bool rewind(size_t position);

  /*
  ** Tests: collect the page in *sink instead of writing standard output
  ** (nullptr goes back to standard output).  Flushes first.
  */
  void capture(std::string* sink);

  /*
  ** Sends the page to out instead of standard output from now on (nullptr
  ** goes back to standard output).  Flushes first.
  */
  void redirect(PageOutput* out);

  /* True while flushed bytes go to standard output (not redirected, not captured). */
  bool to_standard_output() const { return !sink_ && !output_; }

  /* Begins a new page: whatever is buffered is dropped and nothing counts as sent. */
  void reset() {
    used_ = 0;
    sent_ = 0;
  }

 private:
  /* Hands bytes on to wherever the page goes. */
  void emit(std::string_view bytes);

  static constexpr size_t kBufferSize = 16384;
  char buffer_[kBufferSize];
  size_t used_ = 0;
  size_t sent_ = 0; /* bytes handed on by earlier flushes and direct writes */
  std::string* sink_ = nullptr;
  PageOutput* output_ = nullptr;
};

/* The one page of the process. */
extern PageWriter cgiOut;

#endif
