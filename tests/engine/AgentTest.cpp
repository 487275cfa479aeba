// Agents one by one: the interaction table of the three agent kinds, the text
// domain's hypotheses and tests, and the palette index of a hypothesis.

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "EngineSupport.h"

using namespace lexidrift;
using namespace lexidrift::test;

namespace {

// ---------------------------------------------------------------------------
// Interaction dispatch and recruitment

struct TInteractionCase {
    // Becomes part of the GoogleTest name through the generator at the end of the table, so it
    // must be unique and hold only letters, digits and underscores.
    const char* Name;
    TAgentClass Kind;
    TContextMode Mode;
    // Each flag sets both Active and KeepHypothesis before the contact, so every agent starts with
    // the two in agreement.
    bool SelfActive, OtherActive;
    bool SameHypothesis;   // the other agent holds this agent's hypothesis
    bool SelfPushedOnto;   // this agent was pushed onto earlier in the phase
    bool OtherPushedOnto;  // the other agent was pushed onto earlier
    // When set, the second agent is not used, and the OtherNext, OtherKeep and OtherRecruited
    // columns are not checked.
    bool MeetsItself;      // Interact(*this)
    // Expected afterwards
    std::int32_t SelfNext;
    // False for an active agent means that the contact made it give up its hypothesis, although
    // Active itself stays true.
    bool SelfKeep;
    std::int32_t OtherNext;
    bool OtherKeep;
    // True only where the other agent was pushed onto, in this contact or earlier; being pulled
    // from leaves it false.
    bool OtherRecruited;
};

// This agent holds 10, the other 20 (or 10 when SameHypothesis). An agent
// pushed onto earlier holds 30 (this one) or 40 (the other), kept.
constexpr auto T = TAgentClass::Text;
constexpr auto Tan = TAgentClass::Tandem;
constexpr auto C = TAgentClass::Combination;
// A value beside the three modes named in the table. Its two rows expect what cmSensitive gives:
// the hypothesis is given up when both agents hold the same one and kept when they differ.
constexpr auto OtherMode = static_cast<TContextMode>(7);

// With exactly one agent active, Text pulls, Tandem pushes and Combination does either, depending
// on which side is active. With both active, cmNone keeps the hypothesis, cmFree gives it up, and
// cmSensitive gives it up only when the two are the same. In that case only the agent whose
// Interact is called changes. An agent pushed onto earlier keeps that first push: its 30 or 40
// survives.
const TInteractionCase InteractionCases[] = {
    // name                       kind mode         sA     oA     same   sPush  oPush  self   sNext sKeep  oNext oKeep  oRec
    {"TextInactiveInactive",       T,  cmNone,      false, false, false, false, false, false, 10,   false, 20,   false, false},
    {"TextPull",                   T,  cmNone,      false, true,  false, false, false, false, 20,   true,  20,   true,  false},
    {"TextActiveInactive",         T,  cmNone,      true,  false, false, false, false, false, 10,   true,  20,   false, false},
    {"TextNoContext",              T,  cmNone,      true,  true,  false, false, false, false, 10,   true,  20,   true,  false},
    {"TextFreeDifferent",          T,  cmFree,      true,  true,  false, false, false, false, 10,   false, 20,   true,  false},
    {"TextSensitiveDifferent",     T,  cmSensitive, true,  true,  false, false, false, false, 10,   true,  20,   true,  false},
    {"TextSensitiveSame",          T,  cmSensitive, true,  true,  true,  false, false, false, 10,   false, 10,   true,  false},
    {"TextOtherModeIsSensitive",   T,  OtherMode,   true,  true,  true,  false, false, false, 10,   false, 10,   true,  false},
    {"TextOtherModeDifferent",     T,  OtherMode,   true,  true,  false, false, false, false, 10,   true,  20,   true,  false},
    {"TandemNoPull",               Tan, cmNone,     false, true,  false, false, false, false, 10,   false, 20,   true,  false},
    {"TandemPush",                 Tan, cmNone,     true,  false, false, false, false, false, 10,   true,  10,   true,  true},
    {"TandemSecondPushRefused",    Tan, cmNone,     true,  false, false, false, true,  false, 10,   true,  40,   true,  true},
    {"TandemInactiveInactive",     Tan, cmFree,     false, false, false, false, false, false, 10,   false, 20,   false, false},
    {"TandemFree",                 Tan, cmFree,     true,  true,  false, false, false, false, 10,   false, 20,   true,  false},
    {"CombinationPull",            C,  cmNone,      false, true,  false, false, false, false, 20,   true,  20,   true,  false},
    {"CombinationPullAfterPush",   C,  cmNone,      false, true,  false, true,  false, false, 30,   true,  20,   true,  false},
    {"CombinationPush",            C,  cmNone,      true,  false, false, false, false, false, 10,   true,  10,   true,  true},
    {"CombinationSecondPush",      C,  cmNone,      true,  false, false, false, true,  false, 10,   true,  40,   true,  true},
    {"CombinationSensitiveSame",   C,  cmSensitive, true,  true,  true,  false, false, false, 10,   false, 10,   true,  false},
    {"TextInactiveMeetsItself",    T,  cmFree,      false, false, false, false, false, true,  10,   false, 10,   false, false},
    {"TextActiveItselfNone",       T,  cmNone,      true,  true,  true,  false, false, true,  10,   true,  10,   true,  false},
    {"TextActiveItselfFree",       T,  cmFree,      true,  true,  true,  false, false, true,  10,   false, 10,   false, false},
    {"TextActiveItselfSensitive",  T,  cmSensitive, true,  true,  true,  false, false, true,  10,   false, 10,   false, false},
    {"TandemActiveItselfFree",     Tan, cmFree,     true,  true,  true,  false, false, true,  10,   false, 10,   false, false},
    {"CombinationInactiveItself",  C,  cmSensitive, false, false, false, false, false, true,  10,   false, 10,   false, false},
};

// Adds nothing of its own; TEST_P needs a fixture class that carries the parameter type.
class Interaction : public ::testing::TestWithParam<TInteractionCase> {};

TEST_P(Interaction, FollowsTheTable) {
    const TInteractionCase& c = GetParam();
    // No hypothesis is tested against the text here, so 10, 20, 30 and 40 can lie past its three
    // characters and serve as mere labels.
    TTextSearch doc("abc");
    auto self = CreateAgent(c.Kind, &doc);
    auto otherAgent = CreateAgent(c.Kind, &doc);
    // A reference, so that in the self-contact cases both sides of the call are the very same
    // object.
    TTextAgent& other = c.MeetsItself ? *self : *otherAgent;
    self->ContextMode = c.Mode;
    self->Hypothesis = self->NextHypothesis = 10;
    self->Active = self->KeepHypothesis = c.SelfActive;
    // Recreates the state an earlier push leaves behind: the new hypothesis waits in
    // NextHypothesis, kept and marked as recruited, while Hypothesis and Active stay as they were.
    if (c.SelfPushedOnto) {
        self->NextHypothesis = 30;
        self->KeepHypothesis = self->Recruited = true;
    }
    // Without this guard a self-contact case would overwrite the state just given to self, since
    // other refers to it.
    if (!c.MeetsItself) {
        other.Hypothesis = other.NextHypothesis = c.SameHypothesis ? 10 : 20;
        other.Active = other.KeepHypothesis = c.OtherActive;
        if (c.OtherPushedOnto) {
            other.NextHypothesis = 40;
            other.KeepHypothesis = other.Recruited = true;
        }
    }

    self->Interact(other);

    EXPECT_EQ(self->NextHypothesis, c.SelfNext);
    EXPECT_EQ(self->KeepHypothesis, c.SelfKeep);
    EXPECT_EQ(self->Recruited, c.SelfPushedOnto);  // pushing or pulling never marks the agent itself
    EXPECT_EQ(self->Active, c.SelfActive);         // nothing in the diffusion phase changes Active
    // The contact may change only NextHypothesis; the current hypothesis has to stay readable for
    // later contacts in the phase.
    EXPECT_EQ(self->Hypothesis, 10);
    if (!c.MeetsItself) {
        EXPECT_EQ(other.NextHypothesis, c.OtherNext);
        EXPECT_EQ(other.KeepHypothesis, c.OtherKeep);
        EXPECT_EQ(other.Recruited, c.OtherRecruited);
        EXPECT_EQ(other.Active, c.OtherActive);
    }
}

INSTANTIATE_TEST_SUITE_P(Agents, Interaction, ::testing::ValuesIn(InteractionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Conflicts within one diffusion phase are decided by the order of contacts.
TEST(Recruitment, OrderOfContactsDecidesConflicts) {
    TTextSearch doc("abc");
    auto agents = [&](TAgentClass kind) {
        std::vector<std::unique_ptr<TTextAgent>> a;
        for (int i = 0; i < 10; ++i) {
            a.push_back(CreateAgent(kind, &doc));
            // Agent i holds 100 + i, so an expected value names its source: 107 can only have come
            // from a[7].
            a.back()->Hypothesis = a.back()->NextHypothesis = 100 + i;
        }
        return a;
    };
    // Sets both flags, as a passed test does, so that the agent counts as active and holds on to
    // its hypothesis.
    const auto activate = [](TTextAgent& a) { a.Active = a.KeepHypothesis = true; };

    {   // A push replaces an earlier pull.
        auto a = agents(TAgentClass::Combination);
        activate(*a[7]);
        activate(*a[5]);
        // The inactive a[2] pulls 107 from a[7]. A pull does not set Recruited, which leaves a[2]
        // open to a push.
        a[2]->Interact(*a[7]);
        EXPECT_EQ(a[2]->NextHypothesis, 107);
        EXPECT_FALSE(a[2]->Recruited);
        // Now a[5] is the caller and pushes 105 onto a[2], which is still inactive although it
        // already holds a pulled hypothesis.
        a[5]->Interact(*a[2]);
        EXPECT_EQ(a[2]->NextHypothesis, 105);
        EXPECT_TRUE(a[2]->Recruited);
        EXPECT_TRUE(a[2]->KeepHypothesis);
    }
    {   // A pull after a push is refused.
        auto a = agents(TAgentClass::Combination);
        activate(*a[1]);
        activate(*a[9]);
        a[1]->Interact(*a[4]);
        // Having been pushed onto, a[4] must not pull 109 from a[9]; it keeps the 101 from a[1].
        a[4]->Interact(*a[9]);
        EXPECT_EQ(a[4]->NextHypothesis, 101);
    }
    {   // The first of two pushes wins.
        auto a = agents(TAgentClass::Tandem);
        activate(*a[1]);
        activate(*a[6]);
        a[1]->Interact(*a[3]);
        // The second push would bring 106, but a[3] is already marked as recruited.
        a[6]->Interact(*a[3]);
        EXPECT_EQ(a[3]->NextHypothesis, 101);
        // The pushers are untouched by pushing.
        EXPECT_TRUE(a[1]->KeepHypothesis);
        EXPECT_EQ(a[1]->NextHypothesis, 101);
        EXPECT_FALSE(a[1]->Recruited);
    }
}

// ---------------------------------------------------------------------------
// Framework basics

class TBareAgent : public TAgent {
public:
    using TAgent::TAgent;
    // The overrides do as little as possible, so that what the test below sees is the behaviour of
    // TAgent itself.
    void RandomHypothesis() override {}
    void CopyHypothesis(const TAgent&) override {}
    bool SameHypothesis(const TAgent&) const override { return true; }
    std::int32_t HypothesisKey() const override { return 0; }
};

TEST(AgentFramework, FreshAgentAndBaseTest) {
    TTextSearch doc("abc");
    TBareAgent agent(&doc);
    EXPECT_FALSE(agent.Active);
    EXPECT_FALSE(agent.KeepHypothesis);
    // Follows from KeepHypothesis being false: an agent that has nothing to keep asks for a
    // hypothesis.
    EXPECT_TRUE(agent.NeedsNewHypothesis());
    EXPECT_EQ(agent.ContextMode, cmNone);
    EXPECT_EQ(agent.Model, nullptr);
    EXPECT_EQ(agent.Feature, nullptr);
    EXPECT_EQ(agent.SearchSpace, &doc);

    // The flags are set to opposite values, so the test would notice if the base class wrote its
    // false result into Active or made one flag follow the other.
    agent.Active = true;
    agent.KeepHypothesis = false;
    EXPECT_FALSE(agent.TestHypothesis());
    EXPECT_TRUE(agent.Active);
    EXPECT_FALSE(agent.KeepHypothesis);

    // The base search space gives 0, a value outside the 1 to 255 expected of TTextSearch further
    // down.
    TSearchSpace base;
    EXPECT_EQ(base.ColourIndex(agent), 0);
}

TEST(TextModel, OneFeaturePerCharacter) {
    TTextModel model("a a");
    ASSERT_EQ(model.FeatureCount(), 3);
    const std::string chars = "a a";
    for (std::int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(model.TextFeatureAt(k).Character, chars[static_cast<std::size_t>(k)]);
        EXPECT_EQ(model.TextFeatureAt(k).Offset, k);
    }
    // Replaces the features instead of adding to them: three shrink to one, and an empty text
    // leaves none.
    model.SetText("Q");
    ASSERT_EQ(model.FeatureCount(), 1);
    EXPECT_EQ(model.TextFeatureAt(0).Character, 'Q');
    model.SetText("");
    EXPECT_EQ(model.FeatureCount(), 0);
}

// ---------------------------------------------------------------------------
// Text domain: hypotheses and tests

struct THypothesisRange {
    const char* Document;
    const char* Search;
    // Both ends are included. With M the length of the search string and L that of the document,
    // Low is 1 - M and High is L: "ab" over "xab" gives -1 to 3. At Low even the last character of
    // the search string falls on position 0, just before the text.
    std::int32_t Low, High;
};

TEST(TextAgent, RandomHypothesisIsOneDrawOverOneMinusMToL) {
    const THypothesisRange cases[] = {
        {"xab", "ab", -1, 3},
        {"zzab", "abc", -2, 4},
        {"", "abc", -2, 0},    // empty document: every position lies before it
        {"a", "abcdef", -5, 1},  // document shorter than the search string
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Document) + " / " + c.Search);
        TTextSearch doc("some earlier, longer text");
        doc.Text = c.Document;  // the agent reads the current text at every draw
        TTextModel model(c.Search);
        TTextAgent agent(&doc);
        agent.SetModel(&model);
        // The agent draws from the generator shared by the whole process. Giving it the same state
        // as a local one lets the test predict each draw.
        ProcessRandom().SetState(0x1234u);
        TRandomSource hand(0x1234u);
        // The number of hypotheses with both ends counted: -1 to 3 makes 5.
        const std::int32_t values = c.High - c.Low + 1;
        std::set<std::int32_t> seen;
        // Forty draws per value, 200 in the first case, give each value ample chance to appear;
        // with a fixed starting state the outcome is the same on every run.
        for (int i = 0; i < 40 * values; ++i) {
            agent.RandomHypothesis();
            // A draw of 0 maps to Low and the largest one, values - 1, to High.
            ASSERT_EQ(agent.NextHypothesis, hand.RandomBelow(values) + c.Low);
            seen.insert(agent.NextHypothesis);
        }
        // As many distinct values as the range holds, together with the two ends below, means that
        // no hypothesis in between is left out.
        EXPECT_EQ(static_cast<std::int32_t>(seen.size()), values);
        EXPECT_EQ(*seen.begin(), c.Low);
        EXPECT_EQ(*seen.rbegin(), c.High);
        // Equal states at the end show that each hypothesis used up exactly one draw, so a run can
        // be reproduced from its seed.
        EXPECT_EQ(ProcessRandom().State(), hand.State());
    }
}

struct TTestCase {
    const char* Document;
    const char* Search;
    // Counted from 1, while Offset counts from 0: hypothesis 2 with offset 1 tests the third
    // character of the document, the b of "xab".
    std::int32_t Hypothesis;
    std::int32_t Offset;  // the feature tested
    bool Active;
};

TEST(TextAgent, TestComparesOneCharacterUnderTheHypothesis) {
    // Positions outside the text must give false and not be read: hypothesis 3 with offset 1 falls
    // on position 4 of "xab". The INT_MAX row matters because adding the offset 1 in 32 bits would
    // overflow.
    const TTestCase cases[] = {
        {"xab", "ab", 2, 0, true},   {"xab", "ab", 2, 1, true},
        {"xab", "ab", 3, 0, false},  // a over b
        {"xab", "ab", 3, 1, false},  // past the end
        {"xab", "ab", -1, 0, false}, {"xab", "ab", -1, 1, false},  // position 0
        {"zzab", "abc", 3, 0, true}, {"zzab", "abc", 3, 1, true},  {"zzab", "abc", 3, 2, false},
        {"xAb", "ab", 2, 0, false},  // case matters
        {"xab", "Ab", 2, 0, false},
        {"", "ab", 0, 1, false},     {"", "ab", 1, 0, false},
        {"a\nb", "\nb", 2, 0, true},  // a line break is a character like any other
        {"xab", "ab", INT_MAX, 1, false},  {"xab", "ab", INT_MIN, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Document) + " / " + c.Search + " at " + std::to_string(c.Hypothesis) + "+" +
                     std::to_string(c.Offset));
        TTextSearch doc(c.Document);
        TTextModel model(c.Search);
        TTextAgent agent(&doc);
        agent.SetModel(&model);
        agent.SetFeature(model.FeatureAt(c.Offset));
        // A stale value: the test must move NextHypothesis into Hypothesis and judge that one, not
        // the 99.
        agent.Hypothesis = 99;
        agent.NextHypothesis = c.Hypothesis;
        agent.Recruited = true;
        // Both flags start as the opposite of the expected result, so a test that fails to write
        // them cannot pass by chance.
        agent.Active = !c.Active;
        agent.KeepHypothesis = !c.Active;
        EXPECT_EQ(agent.TestHypothesis(), c.Active);
        EXPECT_EQ(agent.Active, c.Active);
        EXPECT_EQ(agent.KeepHypothesis, c.Active);
        EXPECT_EQ(agent.Hypothesis, c.Hypothesis);
        EXPECT_EQ(agent.NextHypothesis, c.Hypothesis);
        // The mark lasts for one diffusion phase only; cleared here, the agent can be pushed onto
        // again in the next.
        EXPECT_FALSE(agent.Recruited);
        EXPECT_EQ(agent.HypothesisKey(), c.Hypothesis);
    }
}

TEST(TextSearch, ColourIndexOfTheCurrentHypothesis) {
    // The index is the remainder of the hypothesis by 255, without its sign, plus 1: 254 gives
    // 255, 255 wraps to 1 and -3 gives 4. INT_MAX leaves 127 and so gives 128. INT_MIN leaves 128
    // and gives 129; its absolute value does not fit in 32 bits, so the sign cannot simply be
    // dropped first in that type.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 1}, {1, 2}, {254, 255}, {255, 1}, {-3, 4}, {-255, 1}, {510, 1}, {INT_MAX, 128}, {INT_MIN, 129},
    };
    TTextSearch doc("abc");
    TTextAgent agent(&doc);
    for (const auto& [hypothesis, colour] : cases) {
        agent.Hypothesis = hypothesis;
        agent.NextHypothesis = 7;  // not the one shown
        EXPECT_EQ(doc.ColourIndex(agent), colour) << "hypothesis " << hypothesis;
    }
}

}  // namespace
