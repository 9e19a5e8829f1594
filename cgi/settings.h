/*
** Installation settings.
**
** Each setting is read from the environment first and, when the variable
** is not there, from the configuration file (/etc/quarn.conf, or the file
** named by QUARN_CONF_FILE).  Keys carry PROGRAMNAME as prefix
** (QUARN_TIMEOUT for a program named quarn), so several installations
** can share one file.  They are read anew for every request.
**
** File format: one setting a line, the key, blanks, the value to the end
** of the line.  A line matches a key when it begins with the key (letter
** case ignored).  The first matching line wins; other lines are ignored
** (so "#" lines are comments).
*/
#ifndef QUARN_CGI_SETTINGS_H
#define QUARN_CGI_SETTINGS_H

#include <optional>
#include <string>
#include <string_view>

/* The configuration file in use: $QUARN_CONF_FILE, or /etc/quarn.conf. */
std::string ConfigFilePath();

/* The configuration file reader: one open file at a time. */
bool OpenIniFile(const std::string& path);
std::optional<std::string> GetFirstParam(std::string_view key);
std::optional<std::string> GetNextParam(std::string_view key);
bool CloseIniFile();

/* The template root and the link bases the builtins use (set by ReadSettings). */
extern std::string TEMPLATEROOT;
extern std::string CGIBIN;
extern std::string SECURECGIBIN;
extern std::string BASEREF;
extern std::string SECUREBASEREF;

struct Settings {
  std::string dbroot;        /* DBROOT: directory of the SQLite shop database */
  int timeout = 20;          /* P_TIMEOUT: session timeout in minutes */
  int timelimit = 10;        /* P_TIMELIMIT: seconds a template may run */
  std::string templateroot;  /* P_TEMPLATEROOT */
  std::string database;      /* P_DATABASE: PostgreSQL connection URI; empty: SQLite */
  std::string dbuser;        /* P_DBUSER */
  std::string dbpassword;    /* P_DBPASSWORD */
  int busytimeout = 15000;   /* P_BUSYTIMEOUT: milliseconds a SQLite request waits for another's transaction
                                (default: the time limit plus 5 s) */
};

/*
** Reads every setting in the driver's order.  A required setting that is
** missing (or a value over its limit) is reported with HTMLError and the
** result is false; nothing else is done.
*/
bool ReadSettings(Settings* settings);

/*
** One setting by its full key, environment first, then the configuration
** file; for the builtins that read configuration values.
*/
std::optional<std::string> GetSetting(std::string_view key);

#endif
