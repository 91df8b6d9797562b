/*
 * Checks how a player's command line turns into settings, file names and an offset into a movie
 * file, with each expected result written out as literal text or numbers. The path runs from
 * program arguments to one rebuilt line, then to a settings text that joins embedded text and that
 * line. Cancelled switches are removed from the text, the remaining ones are parsed out of it, and
 * what is left over is read as a list of names. These steps edit one character buffer of
 * SETTINGS_TEXT_SIZE bytes in place, so the tests work on writable copies and compare the leftover
 * text as well as the values. Further cases cover the help text, the forms of a movie name and the
 * screen saver arguments.
 */
#include "player/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/surface_types.h"
#include "base/open_flags.h"

namespace kivo {
namespace {

struct Parsed {
    PlayerSettings settings;
    std::string rest;  // the text left after parsing
};

// Runs the two passes in the order the switches depend on. Both rewrite the text, so the constant
// line is first copied into a local array; snprintf cuts a longer line to fit and still terminates
// it.
Parsed parse(const char* line, const SettingsEnvironment& environment = {}) {
    char text[SETTINGS_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", line);
    // Must come before parsing: a switch cancelled by a later /-X would otherwise still set its
    // field.
    remove_negated_switches(text);
    // The members of a braced list are initialised from left to right, so parse_switches has
    // already taken its switches out of text when rest is copied from it. Swapping the two members
    // of Parsed would make rest hold the unparsed line.
    Parsed p{parse_switches(text, environment), text};
    return p;
}

TEST(RemoveNegatedSwitches, CancelsEarlierSwitchesOfTheLetter) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Removal takes a switch and its argument but leaves the blanks around them. In "/L3 /P /-l
    // /L2" the /-l removes itself and the /L3 before it, while the later /L2 stays, which gives "
    // /P  /L2" with two blanks in the middle.
    const Case cases[] = {
        {"/L3 movie.kvo /-L", " movie.kvo "},
        {"/l3 movie /-L", " movie "},      // letters compare in upper case
        {"/L3 /P /-l /L2", " /P  /L2"},    // only switches before the /-X go
        {"/L3/P movie /-L", "/P movie "},  // an argument ends at the next '/'
        {"/T\"a b\" x /-T", " x "},        // a quoted argument goes through its closing quote
        {"/T\"a b x /-T y", ""},           // no closing quote: to the end, /-T with it
        {"movie /-", "movie "},            // /- at the very end cuts the text there
        {"/-Z movie", " movie"},           // nothing to cancel
        {"/S /-S /S", "  /S"},
        {"/L1 /L2 /-L /-L", "   "},
        {"\"/f/-Lx.kvo\" /L2 /-L", "\"/f/-Lx.kvo\"  "},  // a quoted name is neither a /-X nor cut by one
        {"/L2 \"/f/-L.kvo\"", "/L2 \"/f/-L.kvo\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new copy for each case, since the call edits its argument and string literals must not
        // be written to.
        char text[SETTINGS_TEXT_SIZE];
        std::snprintf(text, sizeof text, "%s", c.text);
        remove_negated_switches(text);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(ParseSwitches, DefaultsWithoutSwitches) {
    Parsed p = parse("movie.kvo");
    const PlayerSettings& s = p.settings;
    EXPECT_EQ(p.rest, "movie.kvo");
    EXPECT_EQ(s.loop_count, 1);
    EXPECT_EQ(s.parent_window, 0);
    EXPECT_FALSE(s.rate_override);
    EXPECT_EQ(s.track_id, 0);
    EXPECT_EQ(s.read_rate, 0);
    // -1 stands for no size given; /E-1 in the table below gives the same value and sets no open
    // flag.
    EXPECT_EQ(s.read_buffer_size, -1);
    EXPECT_EQ(s.window_left, WINDOW_CENTRED);
    EXPECT_EQ(s.window_top, WINDOW_CENTRED);
    // A denominator of 0 marks a size that was not asked for, which differs from an explicit zero
    // such as the 0/1 that /F0 gives for the rate.
    EXPECT_EQ(s.width, (Rational{0, 0}));
    EXPECT_EQ(s.height, (Rational{0, 0}));
    EXPECT_EQ(s.open_flags, 0u);
    EXPECT_EQ(s.buffer_flags, 0u);
    // The leftover text holds a name and no '/', so it passes the help check.
    EXPECT_FALSE(settings_need_help(p.rest.c_str()));
}

// One command line per row and the settings it must give; fields not named keep their defaults.
struct SwitchCase {
    const char* line;
    const char* rest;  // text left after parsing
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*expect)(const PlayerSettings&);
};

// Besides the values, the rows fix which occurrence of a switch counts. In "/L3 /L4 m" the first
// one is taken and " /L4 m" is left. A malformed one is passed over and stays in the text, so "/Lx
// /L2 m" gives 2 and leaves "/Lx  m". /P takes no argument, so "/P5" is not accepted as /P.
TEST(ParseSwitches, TableOfCommandLines) {
    const SwitchCase cases[] = {
        {"/L m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.loop_count, 0); }},
        {"/L0 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.loop_count, 0); }},
        {"/l3 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.loop_count, 3); }},
        {"m /L-2", "m ", [](const PlayerSettings& s) { EXPECT_EQ(s.loop_count, -2); }},
        {"/F m", " m",
         [](const PlayerSettings& s) {
             // A bare /F sets the override but leaves the rate at 0/0, so rate_override is what
             // tells it from a line without /F.
             EXPECT_TRUE(s.rate_override);
             EXPECT_EQ(s.rate, (Rational{0, 0}));
             EXPECT_EQ(s.open_flags, OPEN_RATE_OVERRIDE);
         }},
        {"/F29.97 m", " m",
         [](const PlayerSettings& s) {
             // The decimal point becomes a power of ten in the denominator: 29.97 is 2997/100,
             // with no rounding through floating point in the expected value.
             EXPECT_EQ(s.rate, (Rational{2997, 100}));
             EXPECT_EQ(s.open_flags, OPEN_RATE_OVERRIDE);
         }},
        {"/F30000;1001 m", " m",
         [](const PlayerSettings& s) {
             // A ';' separates numerator and denominator, which allows rates that no finite
             // decimal can express.
             EXPECT_EQ(s.rate, (Rational{30000, 1001}));
         }},
        {"/F25.0 m", " m",
         [](const PlayerSettings& s) {
             EXPECT_EQ(s.rate, (Rational{25, 1}));
         }},
        {"/F50;2 m", " m",
         [](const PlayerSettings& s) {
             EXPECT_EQ(s.rate, (Rational{25, 1}));
         }},
        {"/F1;0.5 m", " m",
         [](const PlayerSettings& s) {
             // The part after ';' may have decimals too: 1 divided by 0.5 is 2.
             EXPECT_EQ(s.rate, (Rational{2, 1}));
         }},
        {"/F30;0 m", " m",
         [](const PlayerSettings& s) {
             // A denominator of 0 after the ';' is treated as 1, so 30;0 means 30 and not an
             // undefined rate.
             EXPECT_EQ(s.rate, (Rational{30, 1}));
         }},
        {"/F0 m", " m",
         [](const PlayerSettings& s) {
             EXPECT_EQ(s.rate, (Rational{0, 1}));
         }},
        {"/F25; m", "; m",
         [](const PlayerSettings& s) {
             // With no number after it, the ';' is not part of the argument and stays in the text,
             // which is why the leftover starts with it.
             EXPECT_EQ(s.rate, (Rational{25, 1}));
         }},
        {"/w-2 m", " m",
         [](const PlayerSettings& s) {
             EXPECT_EQ(s.width, (Rational{-2, 1}));
         }},
        {"/W-1.5 /H-1 m", "  m",
         [](const PlayerSettings& s) {
             // The sign stays on the numerator: -1.5 is -3/2. Negative sizes are scale factors
             // rather than pixels, except -1, which asks for the screen's size.
             EXPECT_EQ(s.width, (Rational{-3, 2}));
             EXPECT_EQ(s.height, (Rational{-1, 1}));
         }},
        {"/W640 /H480 m", "  m",
         [](const PlayerSettings& s) {
             EXPECT_EQ(s.width, (Rational{640, 1}));
             EXPECT_EQ(s.height, (Rational{480, 1}));
         }},
        {"/#4242 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.parent_window, 4242); }},
        {"/T3 m", " m",
         [](const PlayerSettings& s) {
             // Any track other than 0 tested here also raises OPEN_TRACK_LIST; /T0 in the next row
             // leaves the flags at 0.
             EXPECT_EQ(s.track_id, 3);
             EXPECT_EQ(s.open_flags, OPEN_TRACK_LIST);
         }},
        {"/T0 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.open_flags, 0u); }},
        {"/M150000 /E-1 m", "  m",
         [](const PlayerSettings& s) {
             // The two switches are independent: /M raises its own flag, while /E-1 repeats the
             // default and so raises none.
             EXPECT_EQ(s.read_rate, 150000);
             EXPECT_EQ(s.read_buffer_size, -1);
             EXPECT_EQ(s.open_flags, OPEN_READ_RATE);
         }},
        {"/E65536 m", " m",
         [](const PlayerSettings& s) {
             EXPECT_EQ(s.read_buffer_size, 65536);
             EXPECT_EQ(s.open_flags, OPEN_READ_BUFFER_SIZE);
         }},
        {"/U7 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.disabled_controls, 7); }},
        {"/I101 m", " m",
         [](const PlayerSettings& s) {
             // The hundreds carry a separate choice: 101 is 100 for topmost plus window style 1.
             EXPECT_EQ(s.window_style, 1);
             EXPECT_TRUE(s.topmost);
         }},
        {"/I1 /R m", "  m",
         [](const PlayerSettings& s) {
             // /R forces style 2, so the 1 given by /I1 does not survive, and the black background
             // comes with it.
             EXPECT_EQ(s.window_style, 2);
             EXPECT_FALSE(s.topmost);
             EXPECT_TRUE(s.black_background);
         }},
        {"/Z/S/Q/J/C m", " m",
         [](const PlayerSettings& s) {
             // Switches need no blanks between them, because a '/' ends the one before. The single
             // blank left over is the one before the name.
             EXPECT_TRUE(s.wave_out);
             EXPECT_TRUE(s.show_summary);
             EXPECT_TRUE(s.show_statistics);
             EXPECT_TRUE(s.play_without_focus);
             EXPECT_TRUE(s.hide_cursor);
             EXPECT_FALSE(s.black_background);
         }},
        {"/n /g /p /k m", "    m",
         [](const PlayerSettings& s) {
             // Each of these switches adds one bit to the same field, so they must be combined
             // without clearing the earlier ones.
             EXPECT_EQ(s.open_flags,
                       OPEN_NEVER_SKIP | OPEN_NO_INITIAL_FILL | OPEN_PRELOAD | OPEN_NO_IO_THREAD);
         }},
        {"/P5 m", "/P5 m", [](const PlayerSettings& s) { EXPECT_EQ(s.open_flags, 0u); }},
        {"/Px m", "/Px m", [](const PlayerSettings& s) { EXPECT_EQ(s.open_flags, 0u); }},
        {"/A1104 m", " m",
         [](const PlayerSettings& s) {
             // The number is read by decimal places: 1104 is 1000 for alpha, 100 for grayscale and
             // scale mode 4, which is shifted into its own bits. The alpha part also sets a copy
             // flag, so two fields change.
             EXPECT_EQ(s.open_flags, OPEN_ALPHA | OPEN_GRAYSCALE | (4u << OPEN_SCALE_SHIFT));
             EXPECT_EQ(s.extra_copy_flags, COPY_ALPHA_AS_LUMA);
         }},
        {"/A9 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.open_flags, 7u << OPEN_SCALE_SHIFT); }},
        {"/A106 m", " m",
         [](const PlayerSettings& s) {
             // 106 has no thousands part, so no copy flag is set. The /A9 and /A2000 rows show
             // that values out of range end as mode 7 with neither the alpha nor the grayscale
             // bit.
             EXPECT_EQ(s.open_flags, OPEN_GRAYSCALE | (6u << OPEN_SCALE_SHIFT));
             EXPECT_EQ(s.extra_copy_flags, 0u);
         }},
        {"/A2000 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.open_flags, 7u << OPEN_SCALE_SHIFT); }},
        {"/X10 /Y-20 m", "  m",
         [](const PlayerSettings& s) {
             // Negative positions are kept as they are. The number in the next row is 2^32 + 10,
             // which leaves 10 in 32 bits.
             EXPECT_EQ(s.window_left, 10);
             EXPECT_EQ(s.window_top, -20);
         }},
        {"/X4294967306 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.window_left, 10); }},  // wraps
        {"/D208 m", " m",
         [](const PlayerSettings& s) {
             // 208 is 200 for a depth of 32 bits plus mode 8, which is 640 x 480. The mode also
             // replaces the screen size taken from the environment, so that later sizing works
             // against the new mode.
             EXPECT_EQ(s.buffer_flags, SETTINGS_BUFFER_FULLSCREEN);
             EXPECT_EQ(s.mode_width, 640u);
             EXPECT_EQ(s.mode_height, 480u);
             EXPECT_EQ(s.mode_depth, 32u);
             EXPECT_EQ(s.screen_width, 640);
             EXPECT_EQ(s.screen_height, 480);
         }},
        {"/D13 m", " m",
         [](const PlayerSettings& s) {
             // Without a hundreds part the depth is 16 bits; the mode number itself may have two
             // digits.
             EXPECT_EQ(s.mode_width, 1280u);
             EXPECT_EQ(s.mode_height, 1024u);
             EXPECT_EQ(s.mode_depth, 16u);
         }},
        {"/D401 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.mode_depth, 1u); }},
        {"/D614 m", " m",
         [](const PlayerSettings& s) {
             // Mode 14 is past the last defined one. The full screen flag is still set, but the
             // mode's width stays 0 and the environment's screen width is kept.
             EXPECT_EQ(s.buffer_flags, SETTINGS_BUFFER_FULLSCREEN);
             EXPECT_EQ(s.mode_width, 0u);
             EXPECT_EQ(s.screen_width, 1920);  // no defined mode: the screen keeps its size
         }},
        {"/D701 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.mode_depth, 0u); }},
        {"/B3 m", " m", [](const PlayerSettings& s) { EXPECT_EQ(s.buffer_flags, 3u); }},
        {"/D8 /B1 m", "  m",
         [](const PlayerSettings& s) { EXPECT_EQ(s.buffer_flags, SETTINGS_BUFFER_FULLSCREEN | 1u); }},
        {"/L3 /L4 m", " /L4 m", [](const PlayerSettings& s) { EXPECT_EQ(s.loop_count, 3); }},
        {"/Lx m", "/Lx m", [](const PlayerSettings& s) { EXPECT_EQ(s.loop_count, 1); }},
        {"/Lx /L2 m", "/Lx  m", [](const PlayerSettings& s) { EXPECT_EQ(s.loop_count, 2); }},
        {"/T m", "/T m", [](const PlayerSettings& s) { EXPECT_EQ(s.track_id, 0); }},
    };
    // One environment serves all rows. Its 1920 x 1080 matches none of the display modes in the
    // table, so a screen size that was replaced can be told from one that was kept.
    SettingsEnvironment environment;
    environment.screen_width = 1920;
    environment.screen_height = 1080;
    for (const SwitchCase& c : cases) {
        // The rows have no names, so the command line is attached to any failure inside the loop.
        SCOPED_TRACE(c.line);
        Parsed p = parse(c.line, environment);
        EXPECT_EQ(p.rest, c.rest);
        c.expect(p.settings);
    }
}

TEST(ParseSwitches, ScreenSizeComesFromTheEnvironmentUnlessDisplayModeReplacesIt) {
    SettingsEnvironment environment;
    environment.screen_width = 1366;
    environment.screen_height = 768;
    Parsed p = parse("m", environment);
    EXPECT_EQ(p.settings.screen_width, 1366);
    EXPECT_EQ(p.settings.screen_height, 768);
}

TEST(ParseSwitches, ScreenSaverOverrides) {
    SettingsEnvironment environment;
    environment.screensaver = true;
    Parsed p = parse("/L3 /I1 /B5 m", environment);
    // The switches are still taken out of the text although their values lose to the screen
    // saver's; otherwise their '/' would fail the help check.
    EXPECT_EQ(p.rest, "   m");
    // 0 is the endless loop that a bare /L gives, in place of the 3 asked for.
    EXPECT_EQ(p.settings.loop_count, 0);
    EXPECT_TRUE(p.settings.black_background);
    EXPECT_EQ(p.settings.window_style, 2);
    EXPECT_TRUE(p.settings.hide_cursor);
    EXPECT_EQ(p.settings.buffer_flags, SETTINGS_BLIT_STYLE_DIB);  // /B5 read and ignored
}

TEST(ParseSwitches, ProfileLineIsAppendedAndParsedByLaterSwitches) {
    int reads = 0;
    SettingsEnvironment environment;
    // The callback counts its calls through a reference, so the test sees whether the profile was
    // read and can reset the count between parses.
    environment.profile_line = [&reads] {
        reads++;
        return std::string("/L5 /S");
    };
    Parsed p = parse("m /!", environment);
    EXPECT_EQ(reads, 1);
    // 5 can only come from the appended profile text, so the /L lookup must run after /! has been
    // expanded.
    EXPECT_EQ(p.settings.loop_count, 5);
    EXPECT_TRUE(p.settings.show_summary);
    EXPECT_FALSE(settings_need_help(p.rest.c_str()));

    // The command line's own /L is found first; the profile's is left over.
    p = parse("/L2 m /!", environment);
    // After expansion the text holds both /L2 and /L5. The first is used, and the '/' of the
    // second stays behind, which makes the help check true.
    EXPECT_EQ(p.settings.loop_count, 2);
    EXPECT_TRUE(settings_need_help(p.rest.c_str()));

    // Without /! the profile is not read.
    reads = 0;
    // The result is dropped on purpose; this call matters only for the counter.
    parse("m", environment);
    EXPECT_EQ(reads, 0);
}

TEST(ParseSwitches, ProfileLineIsCutToFit) {
    std::string line(1000, 'a');
    line += " /!";
    SettingsEnvironment environment;
    environment.profile_line = [] { return std::string(300, 'b'); };
    // The settings text with guard bytes behind it: nothing may be written past 1024 bytes.
    std::vector<char> buffer(SETTINGS_TEXT_SIZE + 64, 'G');
    // The buffer goes straight to parse_switches, since the local array in parse has no guard
    // bytes behind it. The + 1 copies the terminating zero as well.
    std::memcpy(buffer.data(), line.c_str(), line.size() + 1);
    parse_switches(buffer.data(), environment);
    std::string text(buffer.data());
    // 1000 letters, two blanks and 21 of the profile's 300 characters make 1023, and the
    // terminating zero fills byte 1024.
    EXPECT_EQ(text.size(), SETTINGS_TEXT_SIZE - 1);
    EXPECT_EQ(text.substr(0, 1000), std::string(1000, 'a'));
    EXPECT_EQ(text.substr(1000, 2), "  ");
    EXPECT_EQ(text.substr(1002), std::string(21, 'b'));
    // ASSERT stops at the first overwritten guard byte instead of reporting each one.
    for (size_t i = SETTINGS_TEXT_SIZE; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 'G');
}

TEST(SettingsText, EmbeddedLineThenCommandLineArguments) {
    struct Case {
        const char* embedded;
        // Starts with the program's name, which may be quoted and is skipped together with the
        // blanks after it.
        const char* command_line;
        bool screensaver;
        const char* expected;
    };
    // The '~' characters at the end of the embedded text are filler and are dropped, but a blank
    // before them is kept. That blank is what separates "movie.kvo" from "/-L" in the second row;
    // without one the two texts run together, as in "/Sb.kvo".
    const Case cases[] = {
        {":96768~~~~~~~~", "ZivaRaro", false, ":96768"},
        {"/L3 movie.kvo ~~~~~", "ZivaRaro /-L", false, "/L3 movie.kvo /-L"},
        {"~~~~", "ZivaRaro   a.kvo /P", false, "a.kvo /P"},
        {"/S~~~", "\"/opt/my player/ZivaRaro\" b.kvo", false, "/Sb.kvo"},  // appended with no blank
        {"~~~", "ZivaRaro", false, ""},
        {"/L~~", "film.scr /s", true, "/L"},  // a screen saver's arguments are not settings
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.embedded);
        char text[SETTINGS_TEXT_SIZE];
        // This step only joins the texts. A /-L from the command line is still there afterwards,
        // so it can cancel an embedded /L once remove_negated_switches runs.
        build_settings_text(text, c.embedded, std::strlen(c.embedded), c.command_line, c.screensaver);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST(SettingsText, LongLinesAreCut) {
    // 512 bytes without filler: 510 are taken. Then 600 characters of arguments: the text stops
    // at 1023 characters.
    std::string embedded(512, 'e');
    std::string command_line = "ZivaRaro " + std::string(600, 'c');
    std::vector<char> buffer(SETTINGS_TEXT_SIZE + 64, 'G');
    build_settings_text(buffer.data(), embedded.data(), embedded.size(), command_line.c_str(), false);
    std::string text(buffer.data());
    // 510 embedded characters leave room for 513 of the 600 from the command line: 510 + 513 =
    // 1023.
    EXPECT_EQ(text.size(), SETTINGS_TEXT_SIZE - 1);
    // Position 511 already holds a 'c', which shows both the cut at 510 and that nothing is put
    // between the two parts.
    EXPECT_EQ(text.substr(0, 511), std::string(510, 'e') + "c");
    for (size_t i = SETTINGS_TEXT_SIZE; i < buffer.size(); i++) ASSERT_EQ(buffer[i], 'G');
}

TEST(SettingsText, ProcessCommandLineFromArguments) {
    const char* argv[] = {"/usr/bin/ZivaRaro", "my movie.kvo", "/P", "say\"hi", "plain", "tab\there"};
    std::string line = process_command_line(6, argv);
    // Arguments holding a blank, a tab or a quote are wrapped in quotes so that they stay one
    // word. A quote inside is copied as it is, without an escape.
    EXPECT_EQ(line, "/usr/bin/ZivaRaro \"my movie.kvo\" /P \"say\"hi\" plain \"tab\there\"");
    EXPECT_STREQ(command_line_arguments(line.c_str()), "\"my movie.kvo\" /P \"say\"hi\" plain \"tab\there\"");
    EXPECT_STREQ(command_line_arguments("\"/a b/ZivaRaro\"   x"), "x");
    // With nothing after the name the result is an empty string and not null; EXPECT_STREQ tells
    // the two apart.
    EXPECT_STREQ(command_line_arguments("ZivaRaro"), "");
}

TEST(HelpText, ByteForByte) {
    // Column label and description, joined by a tab below. The blanks that pad the labels are part
    // of the expected bytes.
    const char* rows[][2] = {
        {"    /P  ", "- Preload the entire Kivo video into memory."},
        {"    /L##", "- Loop the animation (just/L for infinite)."},
        {"    /F#.#", "- Use this frame rate (just /F for fast)."},
        {"    /T##", "- Play the specified sound track."},
        {"    /Z  ", "- Use waveOut instead of DirectSound for audio output."},
        {"    /S  ", "- Show the playback summary when finished."},
        {"    /X##", "- Specifies the X coordinate of the playback."},
        {"    /Y##", "- Specifies the Y coordinate of the playback."},
        {"    /W#.#", "- Stretch to this width in pixels (can be slow). Use negative numbers for"},
        {"         ", "    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1')."},
        {"    /H#.#", "- Stretch to this height in pixels (can be slow)."},
        {"    /R   ", "- Fill the screen with a black background."},
        {"    /C   ", "- Hide the cursor when in the Kivo window."},
        {"    /M##", "- Simulate this read speed (in bytes/second)."},
        {"    /E##", "- Specified the amount of memory for read buffering."},
        {"    /G  ", "- Don't load the read buffer when opening the Kivo (faster opening)."},
        {"    /K  ", "- Do not use multi-threaded device reading."},
        {"    /U##", "- Disable controls: 1=pause, 2=skip, 4=quit."},
        {"    /N  ", "- Never skip frames when falling behind."},
        {"    /Q  ", "- Show run-time playback statistics."},
        {"    /J  ", "- Don't pause the video when the focus is lost."},
        {"    /I# ", "- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top."},
        {"    /A##", "- Display options: 1=2x height doubled, 2=2x height interlaced, 3=2x width doubled,"},
        {"        ", "    4=2x width and height doubled, 5=2x width and height interlaced,"},
        {"        ", "    6=1x height interlaced, 7=force none. Add 100 for grayscale, 1000 to show alpha."},
        {"    /D##", "- Display resolution: 1=320x200, 2=320x240, 3=320x400, 4=400x300, 5=480x360,"},
        {"        ", "    6=512x384, 7=640x400, 8=640x480, 9=800x600, 10=960x720, 11=1024x768,"},
        {"        ", "    12=1152x864, 13=1280x1024. To set the color depth, add: 0 for 16-bit,"},
        {"        ", "    100 for 24-bit, 200 for 32-bit, 300 for 8-bit, 400 for at least"},
        {"        ", "    high-color (16, 32, then 24), 500 to try true-color (32, 24, then 16),"},
        {"        ", "    and 600 for true-color only (32, then 24)."},
        {"    /B##", "- Blitting style: 0=Automatic, 1=DirectDraw primary display (best quality,"},
        {"        ", "    very fast), 2=DIBSection (best quality, most compatible), 3=YV12 overlay,"},
        {"        ", "    4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,"},
        {"        ", "    8=UYVY off-screen, 9=DirectDraw RGB video memory off-screen,"},
        {"        ", "    10=DirectDraw RGB system memory off-screen."},
    };
    std::string expected =
        "ZivaRaro 1.9e - Kivo Video Player\n  SYNTAX: ZivaRaro <Kivo1 Kivo2 ...> [/Switches]:\n";
    for (const auto& row : rows) {
        expected += row[0];
        expected += '\t';
        expected += row[1];
        expected += '\n';
    }
    EXPECT_EQ(std::string(help_text()), expected);
    EXPECT_STREQ(HELP_BOX_TITLE, "Kivo Video Player Help");
}

TEST(SettingsText, PathsOnTheCommandLineAreNamesNotSwitches) {
    // /H480 is a switch; /tmp (it exists) and any .kvo name are files, quoted so their '/' stay names.
    const char* argv[] = {"ZivaRaro", "/H480", "/tmp", "dir/movie.kvo", "/no/such/file|20"};
    std::string line = process_command_line(5, argv);
    // The last argument neither exists nor ends in .kvo, so it stays unquoted, just like the
    // switch /H480.
    EXPECT_EQ(line, "ZivaRaro /H480 \"/tmp\" \"dir/movie.kvo\" /no/such/file|20");
    Parsed p = parse("/H480 \"/tmp/a.kvo\" /L3");
    EXPECT_EQ(p.settings.loop_count, 3);
    // The same check is true for an unquoted name with a '/' in it; the quotes still present in
    // the leftover text make the difference.
    EXPECT_FALSE(settings_need_help(p.rest.c_str())) << p.rest;
    std::string name;
    // next_file_token removes each name from the list it is given, so it needs a writable copy.
    char list[SETTINGS_TEXT_SIZE];
    std::snprintf(list, sizeof list, "%s", p.rest.c_str());
    next_file_token(name, list);
    EXPECT_EQ(name, "/tmp/a.kvo");
}

TEST(SettingsText, QuotedPathsKeepTheCommaSeparator) {
    // Every path is quoted once the command line is rebuilt; the ',' between two of them separates.
    const char* argv[] = {"ZivaRaro", "/L2", "/home/u/a.kvo", ",", "/home/u/b.kvo"};
    // The program's name is cut off because parse expects settings text alone. The temporary
    // string lives until the end of this statement, and Parsed keeps its own copy of the text.
    Parsed p = parse(process_command_line(5, argv).substr(std::strlen("ZivaRaro ")).c_str());
    EXPECT_EQ(p.settings.loop_count, 2);
    char list[SETTINGS_TEXT_SIZE];
    std::snprintf(list, sizeof list, "%s", p.rest.c_str());
    std::vector<std::string> names;
    std::string name;
    // The bound keeps a tokenizer that stops advancing from hanging the test; an empty name is the
    // normal end of the list.
    for (int guard = 0; guard < 5; guard++) {
        next_file_token(name, list);
        if (name.empty()) break;
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"/home/u/a.kvo", "/home/u/b.kvo"}));
}

TEST(LeftoverCheck, SlashOrNothingLeftNeedsHelp) {
    EXPECT_TRUE(settings_need_help(""));
    // Blanks, tabs and control characters count as nothing left.
    EXPECT_TRUE(settings_need_help(" \t \x01 "));
    EXPECT_TRUE(settings_need_help("movie.kvo /X"));
    EXPECT_TRUE(settings_need_help("dir/movie.kvo"));  // a name holding a '/' too
    EXPECT_FALSE(settings_need_help("  movie.kvo "));
}

TEST(FileList, TokensAndSeparators) {
    struct Case {
        const char* list;
        std::vector<std::string> names;
    };
    // After an unquoted name a ',' separates only when it stands apart, so "a.kvo,b.kvo" is one
    // name, while after a closing quote it needs no blanks. One comma is skipped per gap: "a  ,
    // ,b" gives "a" and then ",b". Blanks just inside quotes are trimmed, and a quote that is
    // never closed is kept as part of a name reaching to the end.
    const Case cases[] = {
        {"a.kvo , b.kvo", {"a.kvo", "b.kvo"}},
        {"a.kvo,b.kvo", {"a.kvo,b.kvo"}},
        {"  a.kvo\tb.kvo  c ", {"a.kvo", "b.kvo", "c"}},
        {"\"my movie.kvo\" next.kvo", {"my movie.kvo", "next.kvo"}},
        {"\"my movie.kvo\"next", {"my movie.kvo", "next"}},
        {"\"no closing quote.kvo", {"\"no closing quote.kvo"}},
        {"a  ,  ,b", {"a", ",b"}},
        {"\" spaced \" x", {"spaced", "x"}},
        {"\"/home/u/a.kvo\" , \"/home/u/b.kvo\"", {"/home/u/a.kvo", "/home/u/b.kvo"}},
        {"\"a.kvo\" , b.kvo", {"a.kvo", "b.kvo"}},
        {"\"a.kvo\",\"b.kvo\"", {"a.kvo", "b.kvo"}},
        {"\"a.kvo\" , , b.kvo", {"a.kvo", ",", "b.kvo"}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        char list[SETTINGS_TEXT_SIZE];
        std::snprintf(list, sizeof list, "%s", c.list);
        std::vector<std::string> names;
        std::string name;
        for (int guard = 0; guard < 10; guard++) {
            next_file_token(name, list);
            if (name.empty()) break;
            names.push_back(name);
        }
        EXPECT_EQ(names, c.names);
        // The names alone would not show leftover blanks; the list must be used up completely.
        EXPECT_STREQ(list, "");
    }
}

TEST(FileList, RestIsTrimmed) {
    char list[SETTINGS_TEXT_SIZE] = " a.kvo   b.kvo   ";
    std::string name;
    next_file_token(name, list);
    EXPECT_EQ(name, "a.kvo");
    // Taking a name also trims the blanks on both sides of what remains, so the next call starts
    // directly at a name.
    EXPECT_STREQ(list, "b.kvo");
}

TEST(NameForms, ColonBarAndPlain) {
    struct Case {
        const char* name;
        NameForm form;
        const char* file;
        uint32_t offset;
    };
    // After ':' comes an offset into the program's own file, 0 if no digits follow, and '|' splits
    // a file from its offset. Other names get ".kvo" when their last part has no dot. The dot in
    // "dir.x/movie" belongs to the folder and does not count, with either kind of slash.
    const Case cases[] = {
        {":96768", NameForm::OWN_EXECUTABLE, "", 96768},
        {":", NameForm::OWN_EXECUTABLE, "", 0},
        {"other.bin|1234", NameForm::FILE_AT_OFFSET, "other.bin", 1234},
        {"movie", NameForm::PLAIN_FILE, "movie.kvo", 0},
        {"movie.kvo", NameForm::PLAIN_FILE, "movie.kvo", 0},
        {"movie.old", NameForm::PLAIN_FILE, "movie.old", 0},
        {"dir.x\\movie", NameForm::PLAIN_FILE, "dir.x\\movie.kvo", 0},
        {"c:movie", NameForm::PLAIN_FILE, "c:movie.kvo", 0},
        {"dir.x/movie", NameForm::PLAIN_FILE, "dir.x/movie.kvo", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MovieName m = classify_movie_name(c.name);
        EXPECT_EQ(m.form, c.form);
        EXPECT_EQ(m.file, c.file);
        EXPECT_EQ(m.offset, c.offset);
    }
}

TEST(ScreenSaver, ArgumentsAndName) {
    struct Mode {
        const char* arguments;
        uint32_t mode;
    };
    // 1 is the answer for missing or unknown arguments, and letters match in either case. /p
    // returns the number that follows it instead of a fixed mode: reading stops at the first
    // non-digit, so "/P:5678x9" gives 5678, and no number gives 0.
    const Mode modes[] = {
        {"", 1},        {"movie", 1},      {"/s", 2},           {"-S", 2}, {"/c", 3},
        {"/c:1234", 3}, {"/p 1234", 1234}, {"/P:5678x9", 5678}, {"/p", 0}, {"/x", 1},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.arguments);
        EXPECT_EQ(screensaver_mode(m.arguments), m.mode);
    }
    EXPECT_EQ(is_screensaver_name("film.scr"), 1);
    EXPECT_EQ(is_screensaver_name("/home/u/FILM.SCR"), 1);
    // A closing quote after the extension is tolerated, so a name taken from a quoted command line
    // still matches.
    EXPECT_EQ(is_screensaver_name("film.Scr\""), 1);
    EXPECT_EQ(is_screensaver_name("a.scr"), 1);
    EXPECT_EQ(is_screensaver_name(".scr"), 0);  // 4 characters
    EXPECT_EQ(is_screensaver_name("film.sc"), 0);
    EXPECT_EQ(is_screensaver_name("ZivaRaro"), 0);
    EXPECT_EQ(is_screensaver_name(), 0);  // this test program
}

}  // namespace
}  // namespace kivo
