# Makes the generated parser discard tokens during error recovery the way
# yacc does.
#
# After an error production has repaired a syntax error, the parser is in
# recovery until three tokens have been shifted.  A token that cannot be
# used in that time is discarded and the next one is tried in the same
# state: the repair stands.  Bison's skeleton instead restarts recovery
# after the discard, popping states and shifting `error` again, which runs
# error productions a second time and appends their messages again.  One
# jump after the discard gives the yacc behaviour.
#
# It also reports every push of the parser stack to parser_pushed() (see
# compiler/session.h), so that the error productions can take back the code
# of the constructs that recovery pops off the stack.
#
# Usage: cmake -DIN=<bison output> -DOUT=<patched file> -P yacc_recovery.cmake
file(READ "${IN}" text)
set(anchor "yydestruct (\"Error: discarding\",\n                      yytoken, &yylval);\n          yychar = YYEMPTY;\n")
string(FIND "${text}" "${anchor}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "yacc_recovery.cmake: the bison output has changed; the discard step was not found in ${IN}")
endif()
string(REPLACE "${anchor}" "${anchor}          goto yybackup; /* discarded during recovery: try the next token here */\n" text "${text}")

set(anchor "yysetstate:\n  YYDPRINTF ((stderr, \"Entering state %d\\n\", yystate));\n")
string(FIND "${text}" "${anchor}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "yacc_recovery.cmake: the bison output has changed; the state push was not found in ${IN}")
endif()
string(REPLACE "${anchor}" "${anchor}  parser_pushed (yyssp - yyss); /* what was emitted at this stack depth */\n" text "${text}")
file(WRITE "${OUT}" "${text}")
