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
*/
#ifndef QUARN_CGI_TIMELIMIT_H
#define QUARN_CGI_TIMELIMIT_H

#include <signal.h>
#include <sys/types.h>

/* Default limit in seconds, when P_TIMELIMIT is not set or not a positive number. */
inline constexpr int kDefaultTimeLimit = 10;

/* Raised by the timer: the request must stop. */
extern volatile sig_atomic_t g_time_limit_reached;

inline bool time_limit_reached() { return g_time_limit_reached != 0; }

/* Starts the limit for the rest of the request (seconds > 0). */
void arm_time_limit(int seconds);

/* The message a stopped request ends with. */
const char* time_limit_message();

/*
** The process group of the shell command running now (0: none), so that
** a stop kills it and everything it started.
*/
void set_running_command(pid_t group);

#endif
