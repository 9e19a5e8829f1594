/*
** Session upkeep at the start of every request.
*/
#ifndef QUARN_DB_SESSIONS_H
#define QUARN_DB_SESSIONS_H

/* Expires the sessions idle for longer than timeout_minutes (see sessions.cpp). */
void Maintenance(int timeout_minutes);

#endif
