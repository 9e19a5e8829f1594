/*
** Error output to the browser; there is no log file.
**
** HTMLError writes a complete small error page for a problem that leaves no
** page to show (the caller then ends its work).  RuntimeError1 to
** RuntimeError4 write a JavaScript alert into the page at the point the page
** has reached, for a problem inside a running template, which then goes on.
** All of them write to cgiOut after the content-type header, never
** interpret their texts as formats, and return nothing.
*/
#ifndef QUARN_CGI_ERRORS_H
#define QUARN_CGI_ERRORS_H

#include <string>
#include <string_view>

/* The product line at the head of error pages. */
inline constexpr const char* kBanner = "Quarn V1.0.3.1";

/*
** The error page: banner as heading, then the message in bold.  The message
** is written unchanged (it may hold markup such as a link); outside text
** placed into it must go through html_escape first.
*/
void HTMLError(std::string_view message);

/*
** Alerts "Quarn Runtime Error" and, on a second line, the message (1), the
** message directly followed by text (2), or the message directly followed
** by n in decimal (3).  The texts are escaped for the script's string
** literal so that the alert shows them exactly as given.
*/
void RuntimeError1(std::string_view message);
void RuntimeError2(std::string_view message, std::string_view text);
void RuntimeError3(std::string_view message, long n);

/* Alerts a failed database statement: the database's message, then the statement. */
void RuntimeError4(std::string_view db_message, std::string_view statement);

/* text with & < > " written as &amp; &lt; &gt; &quot; */
std::string html_escape(std::string_view text);

#endif
