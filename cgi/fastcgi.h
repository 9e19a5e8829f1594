/*
** FastCGI mode: the same program serves many requests in one process.
**
** A web server that runs quarn as a FastCGI application (lighttpd's
** mod_fastcgi with bin-path, spawn-fcgi) starts it with a listening
** socket as its standard input; a CGI server starts it with the request
** body (or nothing) there.  main() asks fastcgi_listening() and runs either
** fastcgi_main() or cgi_main() with the same request body.
**
** For each accepted request the loop gives the request layer the
** request's parameters and input stream, sends the page through the
** FastCGI connection, and ends the request.  A request stopped at its
** time limit ends the process after its page has been sent: the web server
** starts another.
*/
#ifndef QUARN_CGI_FASTCGI_H
#define QUARN_CGI_FASTCGI_H

/* True when standard input is a listening socket. */
bool fastcgi_listening();

/* True in a process that serves FastCGI requests (inside fastcgi_main). */
bool fastcgi_process();

/*
** Serves FastCGI requests on the socket of standard input, running body
** for each as cgi_main would, until the socket fails or a request is
** stopped at its time limit.  Returns the process's exit status.
*/
int fastcgi_main(int argc, char** argv, int (*body)());

#endif
