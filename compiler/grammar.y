/*
** The template language QNL and the p-code each construct compiles to.
**
** A template is HTML text with script islands.  Each island is one
** statement: a call whose result is printed, a value that is printed, or
** the head or end of a block.  Code is emitted by the actions as the
** constructs are recognised, so it comes out in source order; blocks carry
** their label numbers in their values from the head to the closing rule.
**
** Lexer modes.  Every statement ends with an action that sets HTML mode.
** The parser reduces without reading a lookahead token wherever a reduction
** is the only thing it can do, so that action runs before the next token is
** read whenever a statement ends with "]", with an ending character or
** identifier, or with a closing keyword.  A bare call is only recognised
** when the token after it has been read; that token was read in script
** mode and is used as it is (the HTML text after a line end, or the next
** keyword).
**
** Parser values are two 32-bit words: `a` holds a token text index, a
** label number, a count or a character; `b` a second label number.
**
** Error recovery is yacc's: the error productions of the brackets and of
** the closing keywords repair a template, append their message to the
** error file, and let the compile succeed; tokens that cannot follow a
** repair are discarded (yacc_recovery.cmake).  The code of the constructs
** that recovery pops off the stack is taken back (discard_popped_code), so
** a repaired program keeps the value stack balanced.  Where no error
** production applies, a syntax error abandons the parse and no p-code file
** is written.
*/

%code requires {
#include <cstdint>
struct Sem {
  int32_t a;
  int32_t b;
};
}

%code {
#include <cerrno>
#include <cstdlib>
#include <string>

#include "compiler/errors.h"
#include "compiler/session.h"

using pcode::JumpKind;
using pcode::LoopOp;
using pcode::Op;
using pcode::Operator;

/* The parser stack holds 500 states; one more is a stack overflow. */
#define YYMAXDEPTH 501
#define YYINITDEPTH YYMAXDEPTH

namespace {

void set_html_mode() { lex.html_parse = true; }

/* push.s of a new text-segment entry. */
void push_text(std::string_view text) { emit.p_code_pushs(emit.new_text_entry(text)); }

void print() { emit.op_code(Op::Print); }
void pop() { emit.op_code(Op::Pop); }
void oper(Operator o) { emit.op_code(Op::Oper, uint8_t(o)); }
void loop(LoopOp l) { emit.op_code(Op::Loop, uint8_t(l)); }

/* Prints one character back (the end of a bare call). */
void print_char(int32_t c) {
  push_text(std::string(1, char(c)));
  print();
}

/* A call: the arguments are already pushed; then their count, the name, call. */
void call(uint32_t argc, std::string_view prefix, std::string_view name) {
  emit.p_code_pushi(argc);
  push_text(std::string(prefix) + std::string(name));
  emit.p_code_call();
}

void push_integer_literal(const std::string& digits) {
  errno = 0;
  const unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
  if (errno == ERANGE || v > 2147483647ull)
    compile_fail("integer literal too large (more than 2147483647)");
  emit.p_code_pushi(uint32_t(v));
}

/* Two new labels: top (or else) in a, end in b. */
Sem two_labels() {
  Sem s;
  s.a = int32_t(emit.p_code_new_label());
  s.b = int32_t(emit.p_code_new_label());
  return s;
}

/* The end of a counter loop or shop list: next pass, back to the test, and
** off the stack with the loop's three values. */
void loop_end(LoopOp next, Sem labels) {
  loop(next);
  emit.p_code_jmp(labels.a, JumpKind::Always);
  emit.p_code_label(labels.b);
  pop();
  pop();
  pop();
}

/* The head of a counter loop or shop list after its three values are pushed. */
void loop_head(LoopOp setup, LoopOp test, Sem labels) {
  loop(setup);
  emit.p_code_label(labels.a);
  loop(test);
  emit.p_code_jmp(labels.b, JumpKind::IfZero);
  set_html_mode();
}

}  // namespace
}

%define api.value.type {struct Sem}

/*
** Reduce without a lookahead only where a reduction is the one thing the
** parser can do; everywhere else a token with no action is a syntax error
** at once.  So a token that cannot follow a statement (a comment marker,
** a comma after a bare call) is an error even at the outermost level,
** while a closing keyword there ends the template.
*/
%define lr.default-reduction consistent

/* Token codes are fixed so that a token stream reads the same everywhere. */
%token NOT 257 "NOT"
%token OR 258 "OR"
%token AND 259 "AND"
%token IDENT 262 INTEGER_LITERAL 263 FLOAT_LITERAL 264 STRING_LITERAL 265 HTMLTEXT 266
%token KW_ISLAND 267 "%%"
%token KW_IF 268 "%%IF"
%token KW_ELSE 269 "%%ELSE"
%token KW_ENDIF 270 "%%ENDIF"
%token KW_FOR 271 "%%FOR["
%token KW_NEXT 272 "%%NEXT"
%token KW_WHILE 273 "%%WHILE"
%token KW_WEND 274 "%%WEND"
%token KW_VAL_FOR 277 "%%VAL_FOR"
%token KW_REPEAT 278 "%%REPEAT"
%token KW_UNTIL 279 "%%UNTIL"
%token KW_PRODUCTLIST 280 "%%PRODUCTLIST"
%token KW_PRODUCTEND 281 "%%PRODUCTEND"
%token KW_PRODUCTVALUE 282 "%%PRODUCTVALUE"
%token KW_PRODUCT_FIELD 283 "%%PRODUCT.["
%token KW_PRODUCTLINK 286 "%%PRODUCTLINK"
%token KW_CATALOGLIST 287 "%%CATALOGLIST"
%token KW_CATALOGEND 288 "%%CATALOGEND"
%token KW_CATALOGVALUE 289 "%%CATALOGVALUE"
%token KW_CATALOG_FIELD 290 "%%CATALOG.["
%token KW_CATALOGLINK 293 "%%CATALOGLINK"
%token KW_BASKETLIST 294 "%%BASKETLIST"
%token KW_BASKETEND 295 "%%BASKETEND"
%token KW_BASKETVALUE 296 "%%BASKETVALUE"
%token KW_BASKET_FIELD 297 "%%BASKET.["
%token KW_PAYMENTLIST 300 "%%PAYMENTLIST"
%token KW_PAYMENTEND 301 "%%PAYMENTEND"
%token KW_PAYMENT_FIELD 302 "%%PAYMENT.["
/* HTML comment markers in script form; no rule accepts them. */
%token COMMENT_OPEN 303 "%%<!--"
%token COMMENT_CLOSE 304 "%%-->"

/*
** Precedence, loosest first.  NOT takes every following AND and OR into its
** operand (NOT a AND b is NOT (a AND b)).  The prefix minus binds like the
** two-operand minus: -a*b is -(a*b), -a+b is (-a)+b.  The comparisons need
** no precedence: they stand only between two values and cannot be chained.
*/
%precedence NOT
%left OR
%left AND
%left '+' '-'
%left '*' '/' '%'

%start template

%%

template
    : statements                { p_code_finish(); }
    ;

/* Right recursion: each statement keeps its stack entry until the list ends. */
statements
    : %empty
    | statement statements
    ;

statement
    : block                     { set_html_mode(); }
    | operand                   { print(); set_html_mode(); }
    | html_text
    ;

html_text
    : HTMLTEXT                  { push_text(token_text($1.a)); print(); }
    ;

/*
** Calls without brackets, ended by a character or an identifier.  The
** character is consumed here and printed back after the result; an
** identifier is printed as one blank, and the HTML text after it starts
** with the identifier again.
*/
block
    : "%%" IDENT call_end
        { call(0, "base_", token_text($2.a)); print(); print_char($3.a); }
    | "%%" table_method call_end
        { call(1, "table_", token_text($2.a)); print(); print_char($3.a); }
    ;

/* a: the character printed after the call's result; an identifier gives a blank. */
call_end
    : ending_char               { $$.a = $1.a; set_html_mode(); }
    | IDENT                     { $$.a = ' '; set_html_mode(); }
    ;

/* The characters that may end a bare call; a is the character's code. */
ending_char
    : '<' | '>' | '=' | '?' | '&' | '/' | '\\' | '"' | '!' | '(' | ')'
    | '+' | '*' | '#' | '-' | ':' | ';' | '|' | '^' | '@' | '%'
    ;

/* [TABLE].method: pushes the table name, the method's first argument. */
table_method
    : '[' IDENT ']' '.' IDENT   { push_text(token_text($2.a)); $$.a = $5.a; }
    ;

operand
    : "%%" IDENT arguments
        { call($3.a, "base_", token_text($2.a)); }
    | "%%" table_method arguments
        { call($3.a + 1, "table_", token_text($2.a)); }
    | "%%" '[' IDENT ']' '.' '[' IDENT close_bracket
        { push_text(token_text($3.a)); push_text(token_text($7.a)); call(2, "", "table_lookup"); }
    | "%%PRODUCT.[" IDENT close_bracket
        { push_text(token_text($2.a)); call(1, "", "product_lookup"); }
    | "%%CATALOG.[" IDENT close_bracket
        { push_text(token_text($2.a)); call(1, "", "catalog_lookup"); }
    | "%%BASKET.[" IDENT close_bracket
        { push_text(token_text($2.a)); call(1, "", "basket_lookup"); }
    | "%%PAYMENT.[" IDENT close_bracket
        { push_text(token_text($2.a)); call(1, "", "payment_lookup"); }
    | "%%PRODUCTLINK"           { call(0, "", "base_productlink"); }
    | "%%CATALOGLINK"           { call(0, "", "base_cataloglink"); }
    | "%%VAL_FOR"               { loop(LoopOp::Value); }
    | "%%PRODUCTVALUE"          { loop(LoopOp::ProductValue); }
    | "%%CATALOGVALUE"          { loop(LoopOp::CatalogValue); }
    | "%%BASKETVALUE"           { loop(LoopOp::Value); }
    | INTEGER_LITERAL           { push_integer_literal(token_text($1.a)); }
    | FLOAT_LITERAL             { emit.p_code_pushf(std::strtod(token_text($1.a).c_str(), nullptr)); }
    ;

/* An argument list may span lines; a is the number of arguments. */
arguments
    : argument_open value more_arguments close_bracket
        { $$.a = 1 + $3.a; lex.skip_newline = false; }
    | %empty                    { $$.a = 0; }
    ;

argument_open
    : '['                       { lex.skip_newline = true; }
    ;

more_arguments
    : %empty                    { $$.a = 0; }
    | ',' value more_arguments  { $$.a = 1 + $3.a; }
    ;

/* String literals are values, not expressions: they are compared and
** passed, never computed with. */
value
    : expr
    | string_open STRING_LITERAL { push_text(token_text($2.a)); }
    ;

string_open
    : '"'                       { lex.string_parse = true; }
    ;

expr
    : operand
    | '(' expr ')'
    | '-' expr                  { oper(Operator::Neg); }
    | expr '+' expr             { oper(Operator::Plus); }
    | expr '-' expr             { oper(Operator::Minus); }
    | expr '*' expr             { oper(Operator::Times); }
    | expr '/' expr             { oper(Operator::Div); }
    | expr '%' expr             { oper(Operator::Mod); }
    ;

/* Two-character comparisons are two tokens: blanks may stand between them. */
condition
    : value '=' value           { oper(Operator::Eq); }
    | value '<' '>' value       { oper(Operator::Ne); }
    | value '<' '=' value       { oper(Operator::Le); }
    | value '<' value           { oper(Operator::Lt); }
    | value '>' '=' value       { oper(Operator::Ge); }
    | value '>' value           { oper(Operator::Gt); }
    | condition AND condition   { oper(Operator::And); }
    | condition OR condition    { oper(Operator::Or); }
    | NOT condition             { oper(Operator::Not); }
    | value
    ;

open_bracket
    : '['
    | error                     { discard_popped_code(); ErrorMessage("missing '['"); }
    ;

close_bracket
    : ']'
    | error                     { discard_popped_code(); ErrorMessage("missing ']'"); }
    ;

/* %%IF[c] ... [%%ELSE ...] %%ENDIF.  Labels: a = else, b = end. */
block
    : if_head statements endif          { emit.p_code_label($1.a); }
    | else_head statements endif        { emit.p_code_label($1.b); }
    ;

if_head
    : "%%IF" open_bracket condition close_bracket
        { $$ = two_labels(); emit.p_code_jmp($$.a, JumpKind::IfZero); set_html_mode(); }
    ;

else_head
    : if_head statements "%%ELSE"
        { $$ = $1; emit.p_code_jmp($1.b, JumpKind::Always); emit.p_code_label($1.a); set_html_mode(); }
    ;

endif
    : "%%ENDIF"
    | error                     { discard_popped_code(); ErrorMessage("missing %%endif"); }
    ;

/*
** %%FOR[start, end, step] ... %%NEXT, the step 1 when omitted.  Labels:
** a = top (the test), b = end.  A character written directly after %%NEXT
** ends that statement like a bare call's; it is printed once, after the loop.
*/
block
    : for_head statements next
        {
          loop_end(LoopOp::ForStep, $1);
          if ($3.a >= 0) print_char($3.a);
        }
    ;

for_keyword
    : "%%FOR["                  { $$ = two_labels(); }
    ;

for_head
    : for_keyword expr ',' expr ',' expr ']'
        { $$ = $1; loop_head(LoopOp::ForInit, LoopOp::ForTest, $1); }
    | for_keyword expr ',' expr ']'
        { $$ = $1; emit.p_code_pushi(1); loop_head(LoopOp::ForInit, LoopOp::ForTest, $1); }
    ;

/* a: the character %%NEXT prints, or -1. */
next
    : "%%NEXT"                  { $$.a = -1; }
    | "%%NEXT" call_end         { $$.a = $2.a; }
    | error                     { discard_popped_code(); $$.a = -1; ErrorMessage("missing %%next"); }
    ;

/* %%WHILE[c] ... %%WEND.  Labels: a = top, b = end. */
block
    : while_head statements wend
        { emit.p_code_jmp($1.a, JumpKind::Always); emit.p_code_label($1.b); }
    ;

while_keyword
    : "%%WHILE"                 { $$ = two_labels(); emit.p_code_label($$.a); }
    ;

while_head
    : while_keyword open_bracket condition close_bracket
        { $$ = $1; emit.p_code_jmp($1.b, JumpKind::IfZero); set_html_mode(); }
    ;

wend
    : "%%WEND"
    | error                     { discard_popped_code(); ErrorMessage("missing %%wend"); }
    ;

/* %%REPEAT ... %%UNTIL[c]: the body runs again while c is zero. */
block
    : repeat_head statements until open_bracket condition close_bracket
        { emit.p_code_jmp($1.a, JumpKind::IfZero); }
    ;

repeat_head
    : "%%REPEAT"
        { $$.a = int32_t(emit.p_code_new_label()); emit.p_code_label($$.a); set_html_mode(); }
    ;

until
    : "%%UNTIL"
    | error                     { discard_popped_code(); ErrorMessage("missing %%until"); }
    ;

/*
** The shop lists keep three values on the stack while they run.  Product
** list: its two arguments and 1.  Catalog list: its arguments, 0 for each
** one omitted, then 0.  Basket list: 0, its argument and 0.
*/
block
    : productlist_head statements productend    { loop_end(LoopOp::NextProduct, $1); }
    | cataloglist_head statements catalogend    { loop_end(LoopOp::NextCatalog, $1); }
    | basketlist_head statements basketend      { loop_end(LoopOp::NextBasket, $1); }
    ;

productlist_keyword
    : "%%PRODUCTLIST"           { $$ = two_labels(); }
    ;

productlist_head
    : productlist_keyword '[' value ',' expr ']'
        { $$ = $1; emit.p_code_pushi(1); loop_head(LoopOp::Products, LoopOp::ProductTest, $1); }
    ;

productend
    : "%%PRODUCTEND"
    | error                     { discard_popped_code(); ErrorMessage("missing %%endproduct"); }
    ;

cataloglist_keyword
    : "%%CATALOGLIST"           { $$ = two_labels(); }
    ;

cataloglist_head
    : cataloglist_keyword '[' expr ',' expr ']'
        { $$ = $1; emit.p_code_pushi(0); loop_head(LoopOp::Catalog, LoopOp::CatalogTest, $1); }
    | cataloglist_keyword '[' expr ']'
        {
          $$ = $1;
          emit.p_code_pushi(0);
          emit.p_code_pushi(0);
          loop_head(LoopOp::Catalog, LoopOp::CatalogTest, $1);
        }
    | cataloglist_keyword '[' ']'
        {
          $$ = $1;
          emit.p_code_pushi(0);
          emit.p_code_pushi(0);
          emit.p_code_pushi(0);
          loop_head(LoopOp::Catalog, LoopOp::CatalogTest, $1);
        }
    ;

catalogend
    : "%%CATALOGEND"
    | error                     { discard_popped_code(); ErrorMessage("missing %%catalogend"); }
    ;

basketlist_keyword
    : "%%BASKETLIST"            { $$ = two_labels(); emit.p_code_pushi(0); }
    ;

basketlist_head
    : basketlist_keyword '[' expr ']'
        { $$ = $1; emit.p_code_pushi(0); loop_head(LoopOp::Basket, LoopOp::BasketTest, $1); }
    ;

basketend
    : "%%BASKETEND"
    | error                     { discard_popped_code(); ErrorMessage("missing %%basketend"); }
    ;

/* %%PAYMENTLIST ... %%PAYMENTEND: the body runs once, then again as long as
** base_paymentend returns non-zero.  Label a = top.  The repair of a missing
** %%PAYMENTEND calls base_paymentend too: the jump back needs its value. */
block
    : paymentlist_head statements paymentend    { emit.p_code_jmp($1.a, JumpKind::IfNonZero); }
    ;

paymentlist_head
    : "%%PAYMENTLIST"
        {
          call(0, "", "base_paymentlist");
          pop();
          $$.a = int32_t(emit.p_code_new_label());
          emit.p_code_label($$.a);
          set_html_mode();
        }
    ;

paymentend
    : "%%PAYMENTEND"            { call(0, "", "base_paymentend"); }
    | error
        {
          discard_popped_code();
          ErrorMessage("missing %%paymentend");
          call(0, "", "base_paymentend");
        }
    ;

%%
