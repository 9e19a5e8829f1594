/*
** The error page and the in-page alert scripts.  Each exact page text lives
** here, next to the code that writes it.
*/
#include "cgi/errors.h"

#include "cgi/page.h"

namespace {

/*
** Writes text inside the alert's double-quoted string literal so that
** neither the literal nor the script element can end early and the alert
** box shows the text unchanged: \ " LF CR become \\ \" \n \r, "</"
** becomes "<\/" and "<!" becomes "<\!".  The last keeps "<!--" out of the
** script: followed by "<script", it would put the browser's parser into a
** state where the alert's own "</SCRIPT>" no longer ends the script, and
** the rest of the page would vanish into it.  Everything else is written
** as it is.
*/
void write_alert_text(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': cgiOut.write("\\\\"); break;
      case '"': cgiOut.write("\\\""); break;
      case '\n': cgiOut.write("\\n"); break;
      case '\r': cgiOut.write("\\r"); break;
      case '<':
        cgiOut.put('<');
        if (i + 1 < text.size() && (text[i + 1] == '/' || text[i + 1] == '!')) {
          cgiOut.put('\\');
          cgiOut.put(text[++i]);
        }
        break;
      default: cgiOut.put(c);
    }
  }
}

void alert_open(std::string_view title) {
  cgiOut.write("\n<SCRIPT LANGUAGE=\"JavaScript\">\n");
  cgiOut.write("alert(\"");
  cgiOut.write(title);
  cgiOut.write("\\n");
}

void alert_close() {
  cgiOut.write("\")\n");
  cgiOut.write("</SCRIPT>\n");
}

}  // namespace

void HTMLError(std::string_view message) {
  cgiOut.write("<HTML><BODY>\n");
  cgiOut.write("<H2>");
  cgiOut.write(kBanner);
  cgiOut.write("</H2>\n");
  cgiOut.write("<B>");
  cgiOut.write(message);
  cgiOut.write("</B>\n");
  cgiOut.write("</BODY></HTML>\n");
}

void RuntimeError1(std::string_view message) {
  alert_open("Quarn Runtime Error");
  write_alert_text(message);
  alert_close();
}

void RuntimeError2(std::string_view message, std::string_view text) {
  /* One text, so that a "</" across the seam is escaped too. */
  std::string joined;
  joined.reserve(message.size() + text.size());
  joined.append(message).append(text);
  RuntimeError1(joined);
}

void RuntimeError3(std::string_view message, long n) {
  alert_open("Quarn Runtime Error");
  write_alert_text(message);
  cgiOut.write_int(n);
  alert_close();
}

void RuntimeError4(std::string_view db_message, std::string_view statement) {
  alert_open("Quarn Runtime Error - ADABAS");
  write_alert_text(db_message);
  cgiOut.write("\\n");
  write_alert_text(statement);
  alert_close();
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}
