/*
 * Prints the built-in help: with no argument a three-page summary of the commands, with one
 * argument the longer text on that topic. All wording sits in constant tables, so a change of text
 * touches no logic. The command handler looks at the words already split from the input line,
 * picks the summary pages or searches the topic table in order, and hands the result to one of two
 * printers. Between two pages it waits for a line, but only at an interactive console; otherwise
 * the text runs straight through. No state is kept from one request to the next.
 */
#include "control/help.h"

#include <cstdio>
#include <cstring>

#include "control/commands.h"
#include "control/input.h"

namespace {

// The summary's description column: syntax and dots fill the first 27 characters.
constexpr int DESCRIPTION_COLUMN = 27;

// One printed row of the summary. Both pointers must be non-null, since the printer reads the
// first character of the syntax and passes both to printf.
struct SummaryLine {
  // The empty string also changes the padding from dots to blanks, so the row reads as more of the
  // one above.
  const char* syntax;  // empty for a continuation line
  // Printed as it stands with a line end added, so it carries none of its own.
  const char* description;
};

// Rows print in table order, and a continuation row must directly follow its command on the same
// page, as the one under "hash n" does. A hint in brackets such as [help book] has to name a word
// that the topic table further down can match; when a topic is renamed or removed, its hint here
// must change too.
constexpr SummaryLine summary_page_1[] = {
    {"!command", "passes command to a shell (console only)."},
    {"adaptive NPS a b c d", "enables adaptive hash mode."},
    {"alarm on|off", "turns audible alarm on/off."},
    {"analyze", "analyze a game in progress."},
    {"annotate", "annotate game [help annotate]."},
    {"ansi on|off", "turns ansi (colour) output on/off."},
    {"bench", "runs internal performance benchmark."},
    {"book", "controls book [help book]."},
    {"black", "sets black to move."},
    {"cache=n", "sets tablebase cache size."},
    {"clock", "displays chess clock."},
    {"display", "displays chess board."},
    {"display <n>", "sets display options [help display]."},
    {"draw accept|decline", "decline always declines."},
    {"draw offer|nooffer", "nooffer never offers a draw."},
    {"drawscore n", "sets default draw score."},
    {"echo", "echos output to display."},
    {"edit", "edit board position [help edit]."},
    {"egtb", "enables endgame databases."},
    {"end", "terminates program."},
    {"exit", "restores STDIN to keyboard."},
    {"evaluation", "adjust evaluation terms [help evaluation]."},
    {"force <move>", "forces specific move."},
    {"help [command]", "displays help."},
    {"hash n", "sets transposition table size"},
    {"", "(n bytes, nK bytes or nM bytes)."},
    {"hashp n", "sets pawn hash table size."},
    {"history", "display game moves."},
    {"import <filename>", "imports learning data (.lrn files)."},
    {"info", "displays program settings."},
};

// Shown after the first wait. The continuation rows under "input", "reada" and "resign" depend on
// their position, so sorting these rows would attach them to the wrong command.
constexpr SummaryLine summary_page_2[] = {
    {"input <filename>", "sets STDIN to <filename>."},
    {"", "(redirects input from file)."},
    {"kibitz n", "sets kibitz mode n."},
    {"level <m> <t> <inc>", "sets ICS time controls."},
    {"learn n", "enables/disables learning."},
    {"list", "update/display players [help list]."},
    {"load <file> <name>", "load a problem."},
    {"log on|off|n", "turns logging on/off."},
    {"mode normal|tournament", "toggles tournament mode."},
    {"move", "initiates search (same as go)."},
    {"mt n", "sets number of parallel threads to use."},
    {"name <name>", "sets opponent's name."},
    {"new", "initialize and start new game."},
    {"noise n", "no status until n nodes searched."},
    {"operator <secs>", "time reserved for operator."},
    {"perf", "times the move generator/make_move."},
    {"perft", "tests the move generator/make_move."},
    {"pgn option value", "set PGN header information [help pgn]."},
    {"ponder on|off", "toggle pondering off/on."},
    {"ponder move", "ponder \"move\" as predicted move."},
    {"read <filename>", "read moves in [from <filename>]."},
    {"reada <filename>", "read moves in [from <filename>]."},
    {"", "(appends to current game history)."},
    {"reset n", "reset game to move n."},
    {"resign <m> <n>", "set resign threshold to <m> pawns."},
    {"", "<n> = number of moves before resigning."},
};

// The last summary page, so no wait follows it.
constexpr SummaryLine summary_page_3[] = {
    {"savegame <filename>", "saves game in PGN format."},
    {"savepos <filename>", "saves position in FEN string."},
    {"score", "print evaluation of position."},
    {"sd n", "sets absolute search depth."},
    {"search <move>", "search specified move only."},
    {"selective min max", "set null-move depths."},
    {"setboard <fen>", "sets board position [help setboard]."},
    {"settc", "set time controls."},
    {"show book", "toggle book statistics."},
    {"sn n", "sets absolute search node limit."},
    {"st n", "sets absolute search time."},
    {"store <val>", "stores position/score (position.bin)."},
    {"swindle on|off", "enables/disables swindle mode."},
    {"test <file> [N]", "test a suite of problems [help test]."},
    {"tags", "list PGN header tags."},
    {"time", "time controls [help time]."},
    {"trace n", "display search tree below depth n."},
    {"usage <percentage>", "adjusts time usage up or down."},
    {"whisper n", "sets whisper mode n."},
    {"wild n", "sets wild position n."},
    {"white", "sets white to move."},
    {"xboard", "sets xboard compatibility mode."},
};

// A page of text; the pages of one help text are separated by a wait.
using TextPage = const char*;

// The adjacent literals have no commas between them, so they join into one string and the array
// has one element, that is one page. Each literal needs its own \n, or two lines run together on
// the screen.
constexpr TextPage analyze_text[] = {
    "analyze:\n"
    "the analyze command puts the program into a mode where it searches\n"
    "forever in the current position.  when a move is entered, it makes\n"
    "that move, changes sides, and then continues searching.  you can\n"
    "also back up one move by typing \"back\" or \"back n\" to take back n\n"
    "plies.  other commands are accepted as usual.  type \"exit\" to leave\n"
    "analyze mode.\n"};

// One page however many lines it has: paging follows the array elements and not the height of the
// screen. This text also covers annotateh, which is not a topic word itself, so "help annotateh"
// finds nothing.
constexpr TextPage annotate_text[] = {
    "annotate[h] <filename> <colors> <moves> <margin> <time> [n]\n"
    "searches the moves of every game in the PGN file <filename> and\n"
    "writes a commented copy: annotate writes <filename>.can (PGN text\n"
    "with glyphs such as $14), annotateh writes <filename>.html (with a\n"
    "board diagram before each commented move).\n"
    "colors is w, b, wb or bw (the side(s) to annotate), or a player's\n"
    "name (three or more characters) as it appears in the White or\n"
    "Black tag.  moves is the first move number (20: from move 20 to\n"
    "the end), a range (20-30, or 20- for 20 to the end); a b after the\n"
    "first number (20b) starts at black's 20th move.  margin, in pawns,\n"
    "is how much worse than the best line the played move must score\n"
    "to be commented on (a negative margin comments every move).  time\n"
    "is the search time in seconds per move; the sd setting, when set,\n"
    "limits the depth.  n (default 1) is the number of best lines to\n"
    "show; a negative n shows that many lines however bad they are.\n"
    "moves written in braces or parentheses after a game move are\n"
    "searched too and shown as suggestions.  the game in progress and\n"
    "the settings are the same afterwards.\n"};

// Three elements, so three pages with two waits. The comma after a literal is what ends a page:
// dropping one joins two pages without any compile error, and adding one creates another wait. The
// first page contains a percent sign, so these texts must not be used as a printf format.
constexpr TextPage book_text[] = {
    "the book command has several options that control how the opening\n"
    "book is used and built:\n"
    "book create <pgn-file> <maxply> [minplay] [win/lose %]\n"
    "    builds a new book from the PGN games in <pgn-file>, using the\n"
    "    first <maxply> plies of each game.  minplay (default 0) drops\n"
    "    moves played fewer times; the percentage drops moves that lose\n"
    "    too often.\n"
    "<binfile> create <pgn-file> <maxply> ...\n"
    "    builds a special-purpose book file instead of book.bin.\n",
    "book mask accept|reject <chars>\n"
    "    sets the annotation marks (?, ?!, !, !! and so on) that a book\n"
    "    move must carry (accept) or must not carry (reject).\n"
    "book random 0|1\n"
    "    0 plays the best book line after a short search; 1 picks among\n"
    "    the book moves at random, by their weights.\n"
    "book trigger <n>\n"
    "    searches the book moves when the most popular one was not\n"
    "    played at least n times.\n",
    "book width <n>\n"
    "    chooses among the n best book moves.\n"
    "bookw freq|eval|learn|CAP <value>\n"
    "    sets the weights of frequency, evaluation, learned value and\n"
    "    CAP score in the choice of a book move.\n"
    "book off / book on\n"
    "    stops and starts the use of the opening book.\n"};

constexpr TextPage display_text[] = {
    "display all|general|moves|... turns output categories on or off:\n"
    "display <n> sets the display mask to the number n.\n"
    "display changes   shows each new best move as it is found.\n"
    "display extstats  shows extended search statistics.\n"
    "display general   shows general information messages.\n"
    "display hashstats shows hash table statistics.\n"
    "display movenum   shows move numbers in variations.\n"
    "display moves     shows the move being searched at the root.\n"
    "display nodes     shows the root node counts.\n"
    "display ply1      shows the ply-1 move list after each iteration.\n"
    "display stats     shows search statistics after each move.\n"
    "display time      shows time used per move.\n"
    "display variation shows each new principal variation.\n"
    "prefix a word with \"no\" to turn that category off.\n"};

constexpr TextPage edit_text[] = {
    "edit is used to set up or change a position:\n"
    "white   sets the color of the pieces that follow to white.\n"
    "black   sets the color of the pieces that follow to black.\n"
    "#       clears the board.\n"
    "c       toggles the color of the pieces that follow.\n"
    ".       leaves edit mode.\n"
    "a piece and a square (for example Ke1, Qd1, pe2) places that piece\n"
    "on that square; x and a square (xe2) empties the square.\n"};

constexpr TextPage evaluation_text[] = {
    "evaluation <term> <value> adjusts the weight of an evaluation term:\n"
    "asymmetry    the one-sided king safety adjustment.\n"
    "bscale       the scale of the bad-bishop terms.\n"
    "kscale       the scale of the king safety terms.\n"
    "pscale       the scale of the pawn structure terms.\n"
    "ppscale      the scale of the passed pawn terms.\n"
    "tropism      the scale of the king tropism terms.\n"
    "the values are percentages; 100 is the default.\n"};

constexpr TextPage list_text[] = {
    "list is used to update the lists of special opponents:\n"
    "list <list> +name adds a name; list <list> -name removes it;\n"
    "list <list> alone shows the list.  the lists are:\n"
    "AK   the names of known auto-kibitzers.\n"
    "B    the names of players the program plays special openings against.\n"
    "C    the names of known computers.\n"
    "GM   the names of grandmasters.\n"
    "IM   the names of international masters.\n"
    "SP   the names of players given special treatment.\n"};

constexpr TextPage pgn_text[] = {
    "pgn <tag> <value> sets the PGN header tags of the saved game:\n"
    "pgn Event <text>       the name of the event.\n"
    "pgn Site <text>        where the game was played.\n"
    "pgn Round <n>          the round number.\n"
    "pgn White <name>       the name of the white player.\n"
    "pgn WhiteElo <n>       the rating of the white player.\n"
    "pgn Black <name>       the name of the black player.\n"
    "pgn BlackElo <n>       the rating of the black player.\n"};

// Two pages: the comma after the en passant line puts the examples behind a wait.
constexpr TextPage setboard_text[] = {
    "setboard <fen> sets the position from a FEN string:\n"
    "the board is given rank by rank from rank 8 to rank 1, separated by\n"
    "\"/\".  K, Q, R, B, N and P are white pieces, k, q, r, b, n and p\n"
    "black ones; a digit gives that many empty squares.  after the board\n"
    "come the side to move (w or b), the castling rights (any of KQkq,\n"
    "or - for none) and the en passant square (or -).\n",
    "examples:\n"
    "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
    "    is the standard starting position.\n"
    "setboard 4k3/8/8/8/8/8/4P3/4K3 w - -\n"
    "    is a king and pawn against king ending.\n"
    "a FEN line typed alone (without setboard) sets the position too.\n"};

constexpr TextPage test_text[] = {
    "test <filename> [N] runs the positions of a test suite:\n"
    "each position is searched and the move found is compared with the\n"
    "solution(s) given in the file.  N, when given, stops a search once\n"
    "the right move has been found and kept for N iterations.  the file\n"
    "is in the program's own format (title, setboard and solution lines)\n"
    "or in EPD format with bm or am operations.\n"};

constexpr TextPage time_text[] = {
    "time is used to set the basic search timing controls:\n"
    "time nmoves/ntime/[nmoves/ntime]/[increment]\n"
    "nmoves/ntime represents a traditional first time control, where\n"
    "nmoves is the number of moves and ntime the total time in minutes\n"
    "for them.  the optional second nmoves/ntime gives the secondary\n"
    "time control.  an increment (in seconds) is added after each move.\n"
    "time cpu uses processor time; time elapsed uses wall-clock time.\n"};

// Ties the word typed after "help" to its pages. It holds only pointers, which stay valid because
// the texts and words are constants that live as long as the program.
struct HelpTopic {
  const char* word;
  // True: the whole word must be typed, in the same case. False: a leading part is enough, so
  // "help ev" reaches evaluation, while "help t" finds nothing because test and time are both
  // exact.
  bool exact;
  const TextPage* pages;
  // Number of elements behind pages, needed because the pointer alone has lost the array's length.
  int page_count;
};

// Takes the page array by reference so that N is deduced from it. The count therefore follows the
// text by itself when a page is added or removed, and no number has to be kept in step by hand.
template <size_t N>
constexpr HelpTopic topic(const char* word, bool exact, const TextPage (&pages)[N]) {
  // The array decays to a pointer to its first page here; N becomes the int that the page loop
  // compares with.
  return {word, exact, pages, int(N)};
}

// Tested in this order; the exact topics come first so that a short word
// names one of the later ones.
constexpr HelpTopic help_topics[] = {
    topic("analyze", true, analyze_text),    topic("annotate", true, annotate_text),
    topic("book", true, book_text),          topic("display", true, display_text),
    topic("edit", false, edit_text),         topic("evaluation", false, evaluation_text),
    topic("list", false, list_text),         topic("pgn", false, pgn_text),
    topic("setboard", false, setboard_text), topic("test", true, test_text),
    topic("time", true, time_text),
};

// Between pages: waits for one line, which is dropped. Not interactive (a file,
// a pipe, an interface): no wait.
void wait_for_next_page() {
  // True only when commands come from standard input, that is a terminal, and xboard mode is off.
  // Waiting in the other cases would swallow the next command of a script or an interface as if it
  // were the answer.
  if (!input_is_interactive_console()) return;
  std::printf("more...");
  // The prompt has no line end, so a line-buffered stdout could hold it back while the read below
  // blocks.
  std::fflush(stdout);
  // A separate buffer leaves input_line untouched. It must have the full INPUT_LINE_SIZE, since
  // the reader may store INPUT_LINE_SIZE - 1 characters and a terminating zero.
  char discarded[INPUT_LINE_SIZE];
  // The 1 asks for a blocking read. A line already typed ahead is taken at once and counts as the
  // answer. The result is ignored: at the end of input the call returns -1 and the next page is
  // simply printed.
  read_input_line(1, discarded);
  // Reading a line at the console sets the mark that says it was typed there. The mark belongs to
  // the line just dropped, so it is cleared here and cannot be taken for that of a later line.
  take_console_line_mark();
}

// A template because the three summary pages have different lengths; the reference keeps the
// length that the range loop needs.
template <size_t N>
void print_summary_page(const SummaryLine (&lines)[N]) {
  for (const SummaryLine& line : lines) {
    // printf returns the number of characters written, which is the column reached so far: 5 for
    // "bench", 0 for a continuation row.
    int used = std::printf("%s", line.syntax);
    char fill = line.syntax[0] ? '.' : ' ';
    // Pads up to the description column: "bench" gets 22 dots, a continuation row 27 blanks. A
    // syntax of 27 characters or more would get no padding, and its description would follow
    // without a gap.
    for (; used < DESCRIPTION_COLUMN; used++) std::putchar(fill);
    std::printf("%s\n", line.description);
  }
}

// Prints the pages in order with a wait between two of them, so a topic of one page never prompts.
void print_topic(const HelpTopic& topic) {
  for (int page = 0; page < topic.page_count; page++) {
    // Skipped for the first page; waiting before a page rather than after it means that none
    // follows the last. For the three book pages it runs at pages 1 and 2.
    if (page > 0) wait_for_next_page();
    // Goes through "%s" because a page may hold a percent sign, which printf would otherwise read
    // as a conversion. The pages bring their own line ends.
    std::printf("%s", topic.pages[page]);
  }
}

}  // namespace

// Relies on the caller having split the line, with the command itself as word 0. The search
// context is not needed, hence the unnamed parameter.
int command_help(SearchContext*) {
  // A count below 2 means that no topic was given. Words after the second are ignored, so "help
  // book width" shows the book text.
  if (word_count < 2) {
    print_summary_page(summary_page_1);
    wait_for_next_page();
    print_summary_page(summary_page_2);
    wait_for_next_page();
    print_summary_page(summary_page_3);
  } else {
    const char* word = word_vector[1];
    // Stays null when no topic matches, which selects the message below.
    const HelpTopic* found = nullptr;
    for (const HelpTopic& t : help_topics) {
      // The topic's word is the text and the typed word the prefix, not the other way round: "ed"
      // finds edit, but "editor" does not.
      bool match = t.exact ? !std::strcmp(word, t.word) : text_starts_with(t.word, word);
      if (match) {
        found = &t;
        // The first match wins, so table order settles an ambiguous short word: "help e" fits both
        // edit and evaluation and shows edit. Without the break the last match would be shown.
        break;
      }
    }
    if (found) print_topic(*found);
    else std::printf("no help available for that command\n");
  }
  // Covers each path above, so the text is out before control returns, also when stdout is a pipe
  // and fully buffered.
  std::fflush(stdout);
  // An unknown topic is also a finished command. When this result comes back to the input handler
  // during a search, the handler goes on to the next waiting line and does not stop the search.
  return COMMAND_DONE;
}
