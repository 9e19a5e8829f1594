/*
** The run-time limit of a request: a wall-clock timer (SIGALRM) that
** raises a flag and, if the request does not stop within a second, ends
** it; a CPU-time limit behind it.  See timelimit.h.
*/
#include "cgi/timelimit.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

volatile sig_atomic_t g_time_limit_reached = 0;

namespace {

/* The grace a stopped request has to end by itself, in seconds. */
constexpr int kGrace = 1;

volatile sig_atomic_t g_running_command = 0;

/* Written in full when the limit is armed, so the handler only copies bytes. */
char g_message[256];
size_t g_message_length = 0;

/* Where the hard stop writes, and the bytes it writes there (the message, framed when told). */
int g_stop_fd = STDOUT_FILENO;
std::string (*g_stop_frame)(std::string_view) = nullptr;
std::string g_stop_bytes;

/* The CPU limit before the first arming, restored by disarm_time_limit. */
rlimit g_cpu_before{};
bool g_cpu_saved = false;

void set_timer(int seconds) {
  itimerval t{};
  t.it_value.tv_sec = seconds;
  setitimer(ITIMER_REAL, &t, nullptr);
}

/* Async-signal-safe: flags, kill, write, _exit. */
void on_alarm(int) {
  if (!g_time_limit_reached) {
    g_time_limit_reached = 1;
    if (g_running_command > 0) kill(-pid_t(g_running_command), SIGKILL);
    set_timer(kGrace);
    return;
  }
  /* The request did not stop by itself: end it without committing. */
  if (g_running_command > 0) kill(-pid_t(g_running_command), SIGKILL);
  const char* p = g_stop_bytes.data();
  size_t left = g_stop_bytes.size();
  while (left > 0) {
    const ssize_t n = write(g_stop_fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  _exit(0);
}

}  // namespace

void arm_time_limit(int seconds) {
  if (seconds <= 0) seconds = kDefaultTimeLimit;
  std::snprintf(g_message, sizeof g_message,
                "<P><B>Die Seite wurde nach %d Sekunden abgebrochen, weil sie zu lange lief. "
                "Es wurde nichts gespeichert.</B></P>\n",
                seconds);
  g_message_length = std::strlen(g_message);
  const std::string_view message(g_message, g_message_length);
  g_stop_bytes = g_stop_frame ? g_stop_frame(message) : std::string(message);
  g_time_limit_reached = 0;

  struct sigaction sa {};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0; /* no SA_RESTART: a waiting system call returns and sees the flag */
  sigaction(SIGALRM, &sa, nullptr);
  set_timer(seconds);

  rlimit cpu{};
  if (getrlimit(RLIMIT_CPU, &cpu) == 0) {
    if (!g_cpu_saved) {
      g_cpu_before = cpu;
      g_cpu_saved = true;
    }
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    const rlim_t soft = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + seconds + 2);
    if (cpu.rlim_max == RLIM_INFINITY || soft + 1 <= cpu.rlim_max) {
      cpu.rlim_cur = soft;
      /* A process that serves one request lowers the hard limit too; one that serves more must raise it again. */
      if (!g_stop_frame) cpu.rlim_max = soft + 1;
      setrlimit(RLIMIT_CPU, &cpu);
    }
  }
}

void disarm_time_limit() {
  set_timer(0);
  g_time_limit_reached = 0;
  if (g_cpu_saved) setrlimit(RLIMIT_CPU, &g_cpu_before);
}

void set_stop_output(int fd, std::string (*frame)(std::string_view message)) {
  g_stop_fd = fd;
  g_stop_frame = frame;
}

const char* time_limit_message() { return g_message; }

void set_running_command(pid_t group) { g_running_command = sig_atomic_t(group); }
