// The settings record and its conversions: defaults, what the lenient parses
// accept, and the conversion error of the strict reads.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "engine/SDNLib.h"
#include "engine/TextLib.h"
#include "settings/Settings.h"

using namespace lexidrift;

namespace {

// Numbers typed into edits are kept as text, hence the quoted values, while choices and the radius
// are held as typed values.
TEST(SearchSettings, Defaults) {
    const SearchSettings s;
    EXPECT_EQ(s.NetworkKind, nkFullyConnected);
    EXPECT_EQ(s.Population, "10000");
    EXPECT_EQ(s.LatticeWidth, "100");
    EXPECT_EQ(s.LatticeHeight, "100");
    EXPECT_EQ(s.Radius, 1);
    EXPECT_EQ(s.ContextMode, cmNone);
    EXPECT_EQ(s.RecruitmentMode, rmPassiveDiffusion);
    EXPECT_EQ(s.TerminationMode, tmAutoDetect);
    EXPECT_FALSE(s.WeakHalting);
    EXPECT_EQ(s.Threshold, "5");
    EXPECT_EQ(s.NoiseTolerance, "2");
    EXPECT_EQ(s.SteadyState, "75");
    EXPECT_EQ(s.MaxIterations, "40");
    EXPECT_EQ(s.ExperimentMaxIterations, "50");
    EXPECT_EQ(s.Trials, "10");
    EXPECT_EQ(s.ParameterToVary, pvAverageActivity);
    EXPECT_TRUE(s.GenerateSearchSpace);
    EXPECT_EQ(s.SearchSpaceSize, "500");
    EXPECT_EQ(s.ModelSize, "10");
    EXPECT_EQ(s.ModelInstantiation, "0.7");
    EXPECT_EQ(s.NoiseLevel, "0.5");
    EXPECT_EQ(s.NoiseFrequency, "0.2");
}

// Value counts only when Valid is true; the 0 in refused rows is a filler.
struct TIntCase {
    const char* Text;
    bool Valid;
    std::int32_t Value;
};

TEST(Conversions, TryParseInt) {
    // A sign comes before the prefix, and "$", "x" and "0x" in either case all mean hexadecimal,
    // so "-$10" is -16. The range applies to the signed result: $80000000 is 2147483648, one above
    // INT32_MAX, and is refused, while -$80000000 is exactly INT32_MIN and is accepted.
    const TIntCase cases[] = {
        {"250", true, 250},   {"   250", true, 250},  {"250 ", false, 0},   {"+5", true, 5},
        {"-5", true, -5},     {"$FA", true, 250},     {"xFA", true, 250},   {"XfA", true, 250},
        {"0x1f", true, 31},   {"0X1F", true, 31},     {"-$10", true, -16},  {"  +0x10", true, 16},
        {"", false, 0},       {"   ", false, 0},      {"12a", false, 0},    {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}, {"-2147483649", false, 0},
        {"$7FFFFFFF", true, INT32_MAX}, {"$80000000", false, 0}, {"-$80000000", true, INT32_MIN},
        {"0x", false, 0},     {"$", false, 0},        {"+", false, 0},      {"--5", false, 0},
        {"+-5", false, 0},    {"1 2", false, 0},      {"5.0", false, 0},
        {"0x0x1", false, 0},  {"$G", false, 0},       {"00012", true, 12},  {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        const auto v = TryParseInt(c.Text);
        EXPECT_EQ(v.has_value(), c.Valid) << "'" << c.Text << "'";
        // The value is read only when there is one and one was expected, so a wrong verdict is
        // reported once, by the line above, and an empty optional is never dereferenced.
        if (v && c.Valid) {
            EXPECT_EQ(*v, c.Value) << "'" << c.Text << "'";
        }
    }
}

struct TRealCase {
    const char* Text;
    bool Valid;
    float Value;
};

TEST(Conversions, TryParseRealRoundsToSinglePrecision) {
    // Size is judged on the whole number, not on the exponent alone: 0.0001e-4929 is 1e-4933 and
    // becomes 0, while 0.01e4935 is 1e4933 and is refused. 1.00000001 becomes 1 because floats
    // just above 1 are about 1.2e-7 apart.
    const TRealCase cases[] = {
        {"0.7", true, 0.7f},  {"  0.7", true, 0.7f}, {"0.7 ", false, 0}, {"1e1", true, 10.0f},
        {"1E-2", true, 0.01f}, {"2.5e+1", true, 25.0f}, {"-0.5", true, -0.5f}, {"+1", true, 1.0f},
        {"1.", true, 1.0f},   {".5", true, 0.5f},    {"1.0", true, 1.0f},  {"0", true, 0.0f},
        {"abc", false, 0},    {"1 ", false, 0},      {"", false, 0},       {" ", false, 0},
        {".", false, 0},      {"-", false, 0},       {"1e", false, 0},     {"1e+", false, 0},
        {"e5", false, 0},     {"1,5", false, 0},     {"0x10", false, 0},   {"1.5.", false, 0},
        {"1e39", false, 0},  // beyond single precision
        {"1.00000001", true, 1.0f},
        // Below the extended range (about 3.4e-4932) a value converts to 0;
        // above it (about 1.2e4932) it stays refused.
        {"1e-5000", true, 0.0f}, {"-1e-5000", true, -0.0f}, {"0.0001e-4929", true, 0.0f},
        {"123456e-4940", true, 0.0f}, {"1e-50", true, 0.0f}, {"0e-99999", true, 0.0f},
        {"1e5000", false, 0}, {"0.01e4935", false, 0}, {"1e-99999999999999999999", true, 0.0f},
    };
    for (const auto& c : cases) {
        const auto v = TryParseReal(c.Text);
        EXPECT_EQ(v.has_value(), c.Valid) << "'" << c.Text << "'";
        if (v && c.Valid) {
            // Positive and negative zero compare equal, so the -0.0f row does not check the sign
            // of the result.
            EXPECT_EQ(*v, c.Value) << "'" << c.Text << "'";
        }
    }
    // Widening a float to double is exact, so these long decimals show the very float that was
    // stored. A result kept in double precision would give 0.7 and fail.
    EXPECT_EQ(static_cast<double>(*TryParseReal("0.7")), 0.699999988079071044921875);
    EXPECT_EQ(static_cast<double>(RealSetting("0.2")), 0.20000000298023223876953125);
}

TEST(Conversions, StrictReadsRaiseAConversionErrorNamingTheText) {
    EXPECT_EQ(IntSetting(" $FA"), 250);
    EXPECT_EQ(RealSetting("0.5"), 0.5f);
    // These cover a trailing letter, no text at all, a trailing blank and a number one above
    // INT32_MAX.
    for (const char* text : {"12a", "", "100 ", "2147483648"}) {
        try {
            IntSetting(text);
            // Reached only when the read returns normally, so a missing error fails the test
            // instead of passing unnoticed.
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const EConvertError& e) {
            // The quotes are part of the search, so the message must hold the text in full: for
            // "100 " the trailing blank has to appear before the closing quote.
            EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos) << e.what();
        }
    }
    for (const char* text : {"abc", "1 ", "0,7"}) {
        try {
            RealSetting(text);
            ADD_FAILURE() << "no error for '" << text << "'";
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos) << e.what();
        }
    }
}

// `read` raises the conversion error, and its message names `text`.
template <class F> void ExpectConversionErrorNaming(F read, const char* text) {
    // Only EConvertError is caught, so an exception of an unrelated type still fails the calling
    // test.
    try {
        read();
        ADD_FAILURE() << "no error, expected one naming " << text;
    } catch (const EConvertError& e) {
        // Callers put the quotes into `text` themselves, as in "'i'"; a bare letter could turn up
        // anywhere in a message.
        EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
}

// The generator's five settings, read together: the values as the generator
// takes them, and, with several bad texts, the one met first in the order
// instantiation, noise level, noise frequency, model size, search space size.
TEST(TypedReads, GeneratorArgumentsAndTheFirstBadText) {
    // The default texts "500", "10", "0.7", "0.5" and "0.2" come back as numbers, the last three
    // in single precision.
    const TGeneratorArguments a = GeneratorArguments(SearchSettings{});
    EXPECT_EQ(a.SearchSpaceSize, 500);
    EXPECT_EQ(a.ModelSize, 10);
    EXPECT_EQ(a.Instantiation, 0.7f);
    EXPECT_EQ(a.NoiseLevel, 0.5f);
    EXPECT_EQ(a.NoiseFrequency, 0.2f);

    // The columns follow the field order of the search space and model first, not the order in
    // which the texts are read.
    struct TCase {
        const char* SearchSpace;
        const char* ModelSize;
        const char* Instantiation;
        const char* NoiseLevel;
        const char* NoiseFrequency;
        const char* Reported;
    };
    // Every bad text is a different letter, so the message shows which field was read first. Each
    // of the first five rows repairs the field reported by the row before, which moves the error
    // on to the next one.
    const TCase cases[] = {
        {"s", "m", "i", "l", "f", "'i'"},
        {"s", "m", "0.7", "l", "f", "'l'"},
        {"s", "m", "0.7", "0.5", "f", "'f'"},
        {"s", "m", "0.7", "0.5", "0.2", "'m'"},
        {"s", "10", "0.7", "0.5", "0.2", "'s'"},
        // A size that is a real is no integer; a fraction may be an integer.
        {"500", "2.5", "1", "0", "1", "'2.5'"},
    };
    for (const auto& c : cases) {
        SearchSettings s;
        s.SearchSpaceSize = c.SearchSpace;
        s.ModelSize = c.ModelSize;
        s.ModelInstantiation = c.Instantiation;
        s.NoiseLevel = c.NoiseLevel;
        s.NoiseFrequency = c.NoiseFrequency;
        ExpectConversionErrorNaming([&] { GeneratorArguments(s); }, c.Reported);
    }
}

// The network the settings select: its class and size, and which size texts
// it reads (only those of its own kind, the lattice's width before its height).
TEST(TypedReads, NetworkOfTheSettings) {
    // Sizes are given as text, as in the settings, and Agents is the population expected from
    // them.
    struct TCase {
        TNetworkKind Kind;
        const char* Population;
        const char* Width;
        const char* Height;
        std::int32_t Radius;
        std::int32_t Agents;   // -1: a conversion error
        const char* Reported;  // the text the error names
    };
    // Letters stand in the fields that must not be read: a lattice of 7 by 3 has 21 agents
    // although its population is "p". "$A" by 2 gives 10 * 2 = 20, not the 37 of the population. A
    // population of "0" is no error here and gives an empty network.
    const TCase cases[] = {
        {nkFullyConnected, "37", "w", "h", 1, 37, ""},
        {nkFullyConnected, "0", "7", "3", 1, 0, ""},
        {nkFullyConnected, "p", "7", "3", 1, -1, "'p'"},
        {nkLattice, "p", "7", "3", 4, 21, ""},
        {nkLattice, "37", "$A", "2", 2, 20, ""},
        {nkLattice, "37", "w", "h", 1, -1, "'w'"},
        {nkLattice, "37", "7", "h", 1, -1, "'h'"},
    };
    for (const auto& c : cases) {
        SearchSettings s;
        s.NetworkKind = c.Kind;
        s.Population = c.Population;
        s.LatticeWidth = c.Width;
        s.LatticeHeight = c.Height;
        s.Radius = c.Radius;
        // This differs from the default mode, so the agent class checked at the end shows that the
        // setting reaches the agents.
        s.RecruitmentMode = rmActiveRecruitment;
        // A negative count marks a row that must fail, so there is no network to inspect
        // afterwards.
        if (c.Agents < 0) {
            ExpectConversionErrorNaming([&] { CreateNetwork(s); }, c.Reported);
            continue;
        }
        const auto network = CreateNetwork(s);
        // ASSERT rather than EXPECT, because the lines below dereference the pointer.
        ASSERT_NE(network, nullptr);
        EXPECT_EQ(network->Population(), c.Agents) << c.Population << " " << c.Width << " " << c.Height;
        // A new network has no search space attached yet.
        EXPECT_EQ(network->SearchSpace(), nullptr);
        // The cast gives null for a network that is not a lattice, so the next line checks both
        // directions: lattice settings yield a lattice and the others do not.
        const auto* lattice = dynamic_cast<const TLatticeSDN*>(network.get());
        EXPECT_EQ(lattice != nullptr, c.Kind == nkLattice);
        if (lattice) {
            EXPECT_EQ(lattice->Radius, c.Radius);
        }
        for (std::int32_t i = 0; i < network->Population(); ++i)
            EXPECT_NE(dynamic_cast<const TTandemAgent*>(&network->AgentAt(i)), nullptr) << i;
    }
}

TEST(Conversions, GeneralFormatWithFourDigits) {
    EXPECT_EQ(FormatGeneral(0, 4), "0");
    EXPECT_EQ(FormatGeneral(1, 4), "1");
    EXPECT_EQ(FormatGeneral(0.5L, 4), "0.5");
    EXPECT_EQ(FormatGeneral(12.5L, 4), "12.5");
    // Widened, 0.7f is about 0.69999999; four significant digits round it to 0.7, and trailing
    // zeros are dropped.
    EXPECT_EQ(FormatGeneral(static_cast<long double>(0.7f), 4), "0.7");
}

// The desktop toolkit installs the user's locale at start-up. Real texts keep
// "." as their decimal point, and limits print with "." too, whatever it is.
TEST(Conversions, DecimalPointIsADotInEveryLocale) {
    // The locale belongs to the whole process. Resetting it in a destructor also covers the early
    // return of the skip, so later tests do not run with a decimal comma.
    struct TRestore {
        ~TRestore() { std::setlocale(LC_ALL, "C"); }
    } restore;
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
        // setlocale returns null for a locale that is not installed, and the decimal point is
        // checked as well, since without a comma the test would prove nothing.
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            found = name;
            break;
        }
    }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // An empty optional compares unequal to a float, so a refused text fails here without a
    // separate check.
    EXPECT_EQ(TryParseReal("0.7"), 0.7f) << found;
    EXPECT_EQ(TryParseReal("-2.5e-1"), -0.25f) << found;
    EXPECT_EQ(RealSetting("0.2"), 0.2f) << found;
    // The comma stays refused even while the active locale uses it as its decimal point.
    EXPECT_FALSE(TryParseReal("0,7").has_value()) << found;
    EXPECT_EQ(FormatGeneral(0.5L, 4), "0.5") << found;
}

}  // namespace
