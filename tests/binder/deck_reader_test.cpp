// Reading decks: what each card gives, and what a damaged deck makes of the module.
#include <gtest/gtest.h>

#include "binder_test_support.h"

namespace opl::obr {
namespace {

using namespace fixture;
using testing::bindDeck;
using testing::findEntry;
using testing::hasMessage;

// Gives three cards: ESD, TXT and END, so a card added by a test is card 4, the number the
// expected messages quote. The 16 text bytes fill section MAIN exactly. The deck comes back by
// value, so each case extends its own copy.
DeckBuilder smallDeck() {
    DeckBuilder deck;
    deck.esd(1, {sd("MAIN", 0, 0x10)}).txt(1, 0, Bytes(16, 0xAA)).end(1, 0);
    return deck;
}

// `rc` is the highest severity the bind must reach, and it also decides whether the module must
// count as complete.
struct DamageCase {
    const char* what;
    Bytes deck;
    ReturnCode rc;
    const char* message;  // a part of the message that names the fault
};

TEST(DeckReader, DamagedDecks) {
    // Builds a deck from nothing for the cases whose fault lies in the ESD, TXT, RLD or END cards
    // themselves.
    const auto with = [](auto change) {
        DeckBuilder deck;
        change(deck);
        return deck.bytes();
    };
    std::vector<DamageCase> cases;
    {
        Bytes d = smallDeck().statement(" NAME M").bytes();
        // Four cards are 320 bytes; 290 remain, so the last card keeps 50 of its 80.
        d.resize(d.size() - 30);
        cases.push_back({"a card cut short", d, RC_REFUSED, "card 4 is cut short: 50 of 80 bytes"});
    }
    cases.push_back({"an ESDID used but never defined",
                     with([](DeckBuilder& d) {
                         d.esd(1, {sd("MAIN", 0, 0x10)}).txt(5, 0, Bytes(4, 1)).end().statement(" NAME M");
                     }),
                     RC_TRUNCATED, "card 2: TXT names ESDID 5, which its deck does not define"});
    cases.push_back({"a TXT beyond its section",
                     with([](DeckBuilder& d) {
                         // The text would end at 0x0C + 8 = 0x14, beyond the section's length of
                         // 0x10.
                         d.esd(1, {sd("MAIN", 0, 0x10)}).txt(1, 0x0C, Bytes(8, 1)).end().statement(" NAME M");
                     }),
                     RC_TRUNCATED, "card 2: TXT at 00000C for 8 bytes lies beyond section MAIN"});
    cases.push_back({"an RLD address outside any section",
                     with([](DeckBuilder& d) {
                         // The fields of an RLD entry are R pointer, P pointer, flag and address.
                         // Flag X'0C' stands for a 4-byte constant, so one at 0x0E would end at
                         // 0x12, outside the 0x10 bytes of MAIN.
                         d.esd(1, {sd("MAIN", 0, 0x10)}).rld({{1, 1, 0x0C, 0x0E}}).end().statement(" NAME M");
                     }),
                     RC_TRUNCATED, "card 2: RLD address 00000E (4 bytes) lies outside section MAIN"});
    cases.push_back({"an RLD position that is no section",
                     with([](DeckBuilder& d) {
                         // ESDID 2 is the external reference X. It could serve as an R pointer,
                         // but a constant can only be located in a section.
                         d.esd(1, {sd("MAIN", 0, 0x10), er("X")}).rld({{1, 2, 0x0C, 0}}).end().statement(" NAME M");
                     }),
                     RC_TRUNCATED, "RLD position ESDID 2 is no control section"});
    cases.push_back({"an RLD R pointer never defined",
                     with([](DeckBuilder& d) {
                         d.esd(1, {sd("MAIN", 0, 0x10)}).rld({{7, 1, 0x0C, 0}}).end().statement(" NAME M");
                     }),
                     RC_TRUNCATED, "RLD ESDID 7 is not defined"});
    cases.push_back({"a missing NAME", smallDeck().bytes(), RC_REFUSED, "without a NAME statement"});
    cases.push_back({"a NAME without a name", smallDeck().statement(" NAME").bytes(), RC_REFUSED,
                     "statement \" NAME\": NAME needs a name"});
    // A names B as its entry and B names A, so following the names never reaches a symbol of the
    // module.
    cases.push_back({"a circular ALIAS", smallDeck().statement(" ALIAS A(B),B(A)").statement(" NAME M").bytes(),
                     RC_TRUNCATED, "alias A names its entry through a circle of aliases"});
    cases.push_back({"an ALIAS entry that is not defined", smallDeck().statement(" ALIAS A(NOWHERE)").statement(" NAME M").bytes(),
                     RC_TRUNCATED, "entry name NOWHERE of alias A is not defined"});
    cases.push_back({"a card of no known kind", smallDeck().card(ebcdicPadded("GARBAGE", 80)).statement(" NAME M").bytes(),
                     RC_TRUNCATED, "card 4: the card is neither an object card nor a control statement"});
    {
        Bytes d = smallDeck().statement(" NAME M").bytes();
        // The count is the halfword at bytes 10 and 11 of the card, and this sets its low byte.
        // ESD items are 16 bytes each, so 20 does not end on an item.
        d[11] = 20;  // ESD byte count
        cases.push_back({"an ESD byte count of 20", d, RC_TRUNCATED, "card 1: ESD byte count 20 is not 16, 32 or 48"});
    }
    cases.push_back({"sections beyond 16 MiB",
                     with([](DeckBuilder& d) {
                         // Either section alone stays below 16 MiB. Together their lengths give
                         // 0xFFFFF0 + 0x20 = 0x1000010, just past 0x1000000.
                         d.esd(1, {sd("A", 0, 0xFFFFF0), sd("B", 0, 0x20)}).end().statement(" NAME M");
                     }),
                     RC_REFUSED, "card 1: the sections read so far exceed 16 MiB"});
    cases.push_back({"a deck without END", with([](DeckBuilder& d) { d.esd(1, {sd("MAIN", 0, 8)}).statement(" NAME M"); }),
                     RC_WARNING, "deck 1 has no END card"});
    cases.push_back({"an ESDID defined twice",
                     with([](DeckBuilder& d) {
                         d.esd(1, {sd("MAIN", 0, 8)}).esd(1, {sd("OTHER", 8, 8)}).end().statement(" NAME M");
                     }),
                     RC_TRUNCATED, "card 2: ESDID 1 is defined twice in deck 1"});
    cases.push_back({"an unknown statement", smallDeck().statement(" FROB X").statement(" NAME M").bytes(), RC_TRUNCATED,
                     "statement \" FROB X\": unknown control statement"});
    cases.push_back({"an END entry outside its section",
                     with([](DeckBuilder& d) { d.esd(1, {sd("MAIN", 0, 8)}).end(1, 0x20).statement(" NAME M"); }),
                     RC_TRUNCATED, "card 2: END entry 000020 lies outside section MAIN"});
    cases.push_back({"a Q-type constant without pseudo register",
                     with([](DeckBuilder& d) {
                         // Flag X'2C' marks a Q-type constant, but its R pointer, ESDID 1, is the
                         // section MAIN.
                         d.esd(1, {sd("MAIN", 0, 8)}).rld({{1, 1, 0x2C, 0}}).end().statement(" NAME M");
                     }),
                     RC_TRUNCATED, "Q-type constant at 000000 refers to no pseudo register"});

    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const BoundModule b = bindDeck(c.deck);
        // The severity is compared exactly, so a fault that also set off a worse follow-up message
        // would fail the case.
        EXPECT_EQ(b.diagnostics.highest(), c.rc) << testing::allMessages(b);
        EXPECT_TRUE(hasMessage(b, c.message)) << testing::allMessages(b);
        // Only a refused module is incomplete: with a warning or RC_TRUNCATED the bind still has
        // to finish.
        EXPECT_EQ(b.complete, c.rc < RC_REFUSED);
    }
}

// Many cards: a module of 200,000 text cards binds; as many broken cards only count
// beyond the messages kept, and neither takes long.
TEST(DeckReader, TwoHundredThousandCards) {
    constexpr std::uint32_t CARDS = 200000;
    // A TXT card carries up to 56 bytes, which makes 11,200,000 bytes of text, still under the 16
    // MiB limit on a module's sections.
    Bytes text(CARDS * 56);
    // Neighbouring cards begin with different bytes (56 x 7 = 392, a step of 136 modulo 256), so
    // text stored one card off shows in the comparison below.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 7);
    DeckBuilder good;
    good.esd(1, {sd("BIG", 0, static_cast<std::uint32_t>(text.size()))}).txt(1, 0, text).end().statement(" NAME BIG");
    const BoundModule b = bindDeck(good.bytes());
    EXPECT_EQ(b.diagnostics.highest(), RC_OK) << testing::allMessages(b);
    ASSERT_TRUE(b.built);
    EXPECT_EQ(b.module.attributes.moduleSize, text.size());
    EXPECT_TRUE(std::equal(text.begin(), text.end(), b.module.text.begin()));

    DeckBuilder bad;
    bad.esd(1, {sd("M", 0, 8)});
    // ESDID 9 is never defined, so each of these cards is a fault of its own.
    for (std::uint32_t i = 0; i < CARDS; ++i) bad.txt(9, 0, Bytes(4, 0));
    bad.end().statement(" NAME M");
    const BoundModule broken = bindDeck(bad.bytes());
    EXPECT_EQ(broken.diagnostics.highest(), RC_TRUNCATED);
    // Kept and suppressed messages must add up to one for each bad card, so nothing is lost from
    // the count once the limit on kept messages is reached.
    EXPECT_EQ(broken.diagnostics.messages().size() + broken.diagnostics.suppressed(), CARDS);
    EXPECT_EQ(broken.diagnostics.messages().size(), Diagnostics::MAX_KEPT);
}

// ESDIDs are per deck: the same numbers in two decks name different symbols.
TEST(DeckReader, EsdidsPerDeckAndRldAcrossCards) {
    DeckBuilder deck;
    // Here ESDID 1 is ONE and 2 is TWO; in the second deck the numbers are the other way round.
    // The RLD entries of both decks use R pointer 2 and P pointer 1, and so point from each
    // section to the other.
    deck.esd(1, {sd("ONE", 0, 0x40), er("TWO")});
    std::vector<DeckRldEntry> rld;
    // The constants fill ONE exactly: the last starts at 0x3C and ends at 0x40.
    for (std::uint32_t i = 0; i < 16; ++i) rld.push_back({2, 1, 0x0C, 4 * i});  // 8 + 15 x 4 bytes: two cards
    deck.rld(rld).end();
    deck.esd(1, {sd("TWO", 0, 0x10), er("ONE")}).rld({{2, 1, 0x0C, 0}}).end().statement(" NAME M");
    ASSERT_EQ(deck.cards(), 7u);
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.built) << testing::allMessages(b);
    const CesdEntry* one = findEntry(b.module, "ONE", CESD_SD);
    const CesdEntry* two = findEntry(b.module, "TWO", CESD_SD);
    ASSERT_EQ(one->rld.size(), 16u);
    // The R pointer must have been changed from the deck's number to the one TWO has in the bound
    // module.
    for (const RldItem& item : one->rld) EXPECT_EQ(item.rPointer(), two->esdid);
    ASSERT_EQ(two->rld.size(), 1u);
    EXPECT_EQ(two->rld[0].rPointer(), one->esdid);
    // The constant at the start of TWO refers to ONE, so the bound text must hold ONE's address in
    // the module there.
    EXPECT_EQ(testing::textWord(b.module, two->address), one->address);
}

// A continued entry (X'01') on a card's last entry makes the next card start short.
TEST(DeckReader, RldContinuedOnTheNextCard) {
    DeckBuilder deck;
    deck.esd(1, {sd("A", 0, 0x10)});
    Bytes first(80, 0x40), second(80, 0x40);
    for (Bytes* c : {&first, &second}) {
        (*c)[0] = 0x02;
        const Bytes id = ebcdic("RLD");
        std::copy(id.begin(), id.end(), c->begin() + 1);
    }
    // Eight bytes: R and P pointer of two bytes each, the flag, and a three-byte address. The flag
    // is X'0C' with the X'01' bit on, which says that the next entry leaves out its pointers and
    // reuses these.
    const Bytes longEntry = concat({word(1, 2), word(1, 2), word(0x0D, 1), word(0, 3)});
    std::copy(longEntry.begin(), longEntry.end(), first.begin() + 16);
    first[10] = 0;
    first[11] = 8;
    // Only flag and address, four bytes. The reader has to carry both pointers over from the card
    // before to make an entry of it.
    const Bytes shortEntry = concat({word(0x0C, 1), word(8, 3)});
    std::copy(shortEntry.begin(), shortEntry.end(), second.begin() + 16);
    second[10] = 0;
    second[11] = 4;
    deck.card(first).card(second).end().statement(" NAME M");
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.built) << testing::allMessages(b);
    const CesdEntry* a = findEntry(b.module, "A", CESD_SD);
    // Two items show that the short entry was taken up under section A, with its own address and
    // flag.
    ASSERT_EQ(a->rld.size(), 2u);
    EXPECT_EQ(a->rld[1].address(), 8u);
    EXPECT_EQ(a->rld[1].flag(), 0x0C);
}

TEST(DeckReader, EndTranslatorSymAndSeveralModules) {
    DeckBuilder deck;
    Bytes symData(20, 0x33);
    deck.sym(symData);
    // The pair is the translator's identification and a string of digits, checked below in packed
    // form. The private code after A is there to show which entries receive them.
    deck.esd(1, {sd("A", 0, 8), pc(8, 8)}).end(0, 0, std::make_pair(std::string("5741SC103"), std::string("0201211120")));
    deck.statement(" NAME FIRST");
    deck.esd(1, {sd("B", 0, 8)}).end().statement(" NAME SECOND");

    CardSource source(deck.bytes());
    DeckReader reader(source);
    BoundModule first, second, none;
    // The calls share one reader, and each goes on behind the NAME statement where the last one
    // stopped. Their order therefore matters: FIRST, SECOND, then false because the input is used
    // up.
    ASSERT_TRUE(bindNextModule(reader, parseBinderParms(""), testing::BIND_TIME, first));
    ASSERT_TRUE(bindNextModule(reader, parseBinderParms(""), testing::BIND_TIME, second));
    EXPECT_FALSE(bindNextModule(reader, parseBinderParms(""), testing::BIND_TIME, none));
    EXPECT_EQ(first.name, "FIRST");
    EXPECT_EQ(second.name, "SECOND");
    ASSERT_TRUE(first.built && second.built);
    // Nothing of the first module may remain in the second, although both decks use ESDID 1.
    EXPECT_EQ(findEntry(second.module, "A", CESD_SD), nullptr);

    const CesdEntry* a = findEntry(first.module, "A", CESD_SD);
    ASSERT_EQ(a->translatorCount, 1);
    // Fifteen bytes: the identification padded to 10, then the digits 0201 as X'0201' and 21112 as
    // X'21112F', the last half byte being the sign. The final 0 of the string does not appear.
    const Bytes expected = concat({ebcdicPadded("5741SC103", 10), Bytes{0x02, 0x01, 0x21, 0x11, 0x2F}});
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), a->translator.begin()));
    // Private code gets no translator data: the linkage editor gives it to control sections.
    for (const CesdEntry& e : first.module.cesd)
        if (e.type() == CESD_PC) {
            EXPECT_EQ(e.translatorCount, 0);
        }
    // The SYM card is kept whole, all 80 bytes, so its data starts behind the 16-byte card header.
    ASSERT_EQ(first.module.symData.size(), 80u);
    EXPECT_TRUE(std::equal(symData.begin(), symData.end(), first.module.symData.begin() + 16));
}

}  // namespace
}  // namespace opl::obr
