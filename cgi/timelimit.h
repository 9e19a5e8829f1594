/*
** The run-time limit of a request.
**
** A template can loop for as long as a visitor's value tells it to, and
** while it runs it holds the shop database's write lock.  So every
** template run has a limit of wall time (the setting P_TIMELIMIT, seconds)
** with a limit of CPU time behind it:
**
**   - when the wall time is up, a flag is raised; the interpreter stops at
**     its next instruction, a waiting shell command is killed, and the
**     driver ends the request with a message and without committing;
**   - a request that has not stopped a second later (stuck in the database
**     or a system call) is ended from the signal handler: the message is
**     written, a running command's process group is killed, the process
**     exits, and the uncommitted transaction is rolled back by the database;
**   - the CPU limit (the wall limit plus two seconds) ends a process that
**     somehow kept running with its signals blocked.
**
** Nothing the request started is left running: commands run in a process
** group of their own, which the stop kills.
**
** A FastCGI process serves many requests: it disarms the limit after each
** one, and its hard stop writes the message as the FastCGI records that
** end the request (stop_output) before the process exits.  Its CPU limit
** is a soft one (SIGXCPU ends the process), raised again for each request.
*/
#ifndef QUARN_CGI_TIMELIMIT_H
#define QUARN_CGI_TIMELIMIT_H

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>

/* Default limit in seconds, when P_TIMELIMIT is not set or not a positive number. */
inline constexpr int kDefaultTimeLimit = 10;

/* Raised by the timer: the request must stop. */
extern volatile sig_atomic_t g_time_limit_reached;

inline bool time_limit_reached() { return g_time_limit_reached != 0; }

/* Starts the limit for the rest of the request (seconds > 0). */
void arm_time_limit(int seconds);

/* Ends the limit of the request: no timer, the CPU limit as before arming. */
void disarm_time_limit();

/*
** How the hard stop writes the message: frame turns it into the bytes to
** write to fd (made when the limit is armed, so the signal handler only
** writes).  Without it the message goes to standard output as it is.
*/
void set_stop_output(int fd, std::string (*frame)(std::string_view message));

/* The message a stopped request ends with. */
const char* time_limit_message();

/*
** The process group of the shell command running now (0: none), so that
** a stop kills it and everything it started.
*/
void set_running_command(pid_t group);

#endif
