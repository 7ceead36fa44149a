/*
 * Finds the supermarket section of an item text by looking for known words at its word starts. The
 * built-in table is folded once into a list sorted longest first, and a keyword's position in that
 * list is its rank, so a lower rank wins. A trie built from the same list finds the candidates in
 * one walk per word, while the scan tries the list entry by entry. Both pad the item with one
 * function and judge a hit with another, which is what keeps their answers equal. List and trie
 * are built on first use and only read afterwards.
 */
#include "Kitchen/GroceryClassifier.h"

#include "Kitchen/KitchenText.h"
#include "Platform/Text.h"

#include <QMap>

#include <algorithm>
#include <array>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The padded text a keyword is looked for in: folded, every code point but
// a-z, 0-9 and space made a space, one space added at each end.
QString paddedItem(QStringView text)
{
    // Folding comes before the filter below; otherwise an accented letter or a capital would be
    // turned into a space and split its word.
    const QString folded = KitchenText::folded(text);
    QString padded;
    padded.reserve(folded.size() + 2);
    padded += u' ';
    for (qsizetype i = 0; i < folded.size();) {
        // Steps by code point, so a character made of two UTF-16 units becomes one space instead
        // of two.
        qsizetype units = 1;
        const char32_t c = Text::codePointAt(folded, i, units);
        // Punctuation separates words here: "7-Up" becomes " 7 up ", so "up" counts as a word
        // start of its own.
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u' ';
        padded += kept ? QChar(char16_t(c)) : QChar(u' ');
        i += units;
    }
    // The closing space ends the last word, so the search for a word's end in decides finds one
    // there too.
    padded += u' ';
    return padded;
}

// Whether a keyword found first at `at` (just past its leading space) decides:
// at most three characters of the word follow it, or it is long enough to
// begin a compound word.
bool decides(const QString &padded, qsizetype at, qsizetype keywordLength)
{
    // Counts what is left of the word after the keyword. In " peas " the keyword "pea" leaves one
    // character and decides. In " peanuts " it leaves four and is too short to pass on length, so
    // it does not. "kartoffel" decides in " kartoffelsalat " although five characters follow,
    // because it has more than five itself. For a keyword of several words only the rest of its
    // last word is measured.
    const qsizetype after = at + keywordLength;
    const qsizetype space = padded.indexOf(u' ', after);
    return space - after < 4 || keywordLength > 5;
}

// The keywords in a trie over a-z and space, so one walk from each word start
// finds every keyword that begins there.
class KeywordIndex {
public:
    // Ranks are positions in the list given here, so bestRank must be handed that same list, in
    // the same order.
    explicit KeywordIndex(const QList<GroceryClassifier::Keyword> &keywords)
    {
        // Node 0 is the root. No edge leads back to it, which is why 0 in a child slot can mean
        // that there is no child.
        m_nodes.emplace_back();
        for (qsizetype rank = 0; rank < keywords.size(); ++rank) {
            int node = 0;
            for (const QChar c : keywords[rank].word) {
                const int slot = slotOf(c);
                // Table words may hold letters and spaces once folded. A digit has no slot,
                // although item texts keep their digits, so a keyword with one would need a wider
                // node first.
                Q_ASSERT(slot >= 0);
                if (m_nodes[node].next[slot] == 0) {
                    // Takes the index of the node appended on the next line. Nodes are linked by
                    // index and not by pointer, because growing the vector may move them.
                    m_nodes[node].next[slot] = int(m_nodes.size());
                    m_nodes.emplace_back();
                }
                node = m_nodes[node].next[slot];
            }
            // Equal folded keywords: the first in rank is the one the scan meets first.
            if (m_nodes[node].rank < 0) m_nodes[node].rank = int(rank);
        }
    }

    // The best-ranked keyword that decides, as the scan of the whole list
    // finds it: each keyword judged at its first occurrence only.
    int bestRank(const QString &padded, const QList<GroceryClassifier::Keyword> &keywords) const
    {
        int best = -1;
        // Keywords already judged (at their first occurrence); few per item.
        std::vector<int> seen;
        // Starts at 1 because position 0 is the added space, which also makes the look back at the
        // previous character valid.
        for (qsizetype start = 1; start < padded.size(); ++start) {
            // A word start is a non-space after a space; with runs of spaces only the last one
            // counts.
            if (padded[start - 1] != u' ' || padded[start] == u' ') continue;
            int node = 0;
            for (qsizetype i = start; i < padded.size(); ++i) {
                // A digit ends the walk, but a space does not: in " pan de molde " the walk passes
                // "pan" and goes on over the spaces to the longer keyword.
                const int slot = slotOf(padded[i]);
                if (slot < 0) break;
                node = m_nodes[node].next[slot];
                if (node == 0) break;
                const int rank = m_nodes[node].rank;
                // A negative rank is a prefix inside some longer keyword, so the walk goes on. A
                // rank seen earlier in the item is skipped, since the scan looks at the first
                // occurrence alone.
                if (rank < 0 || std::find(seen.begin(), seen.end(), rank) != seen.end()) continue;
                // Marked before it is judged, so a first occurrence that fails uses the keyword
                // up. In "peanuts peas" the keyword "pea" is judged within "peanuts", fails there,
                // and is not tried again at "peas".
                seen.push_back(rank);
                // The walk meets short keywords before long ones, so every hit is compared by
                // rank. For "ice cream" it meets "ice", then "ice cream", then "cream"; the middle
                // one is longest, has the lowest rank and gives the frozen section.
                if ((best < 0 || rank < best) && decides(padded, start, keywords[rank].word.size())) best = rank;
            }
        }
        return best;
    }

private:
    // Letters take slots 0 to 25 and the space 26, matching the 27 children of a node; -1 stands
    // for a character no keyword can contain.
    static int slotOf(QChar c)
    {
        if (c >= u'a' && c <= u'z') return c.unicode() - u'a';
        if (c == u' ') return 26;
        return -1;
    }

    struct Node {
        // Zero-filled, so a new node starts without children.
        std::array<int, 27> next{};
        // Stays -1 unless a keyword ends at this node.
        int rank = -1;
    };
    std::vector<Node> m_nodes;
};

// Shared by all lookups and built by the first one. Building it calls keywords(), so the sorted
// list exists before the trie does.
const KeywordIndex &keywordIndex()
{
    static const KeywordIndex index(GroceryClassifier::keywords());
    return index;
}

} // namespace

// The order of the rows is part of the result: between keywords of equal length the earlier
// section wins. "rice milk" holds "rice" and "milk", both four letters, and falls to dairy because
// that row comes before pantry. Words may be written with accents or hyphens, since they are
// folded before use. A word listed twice is harmless, as the first entry in rank answers for both.
// A short word can be overruled by a longer one: "eis" is frozen although "ei" is dairy.
const QList<std::pair<GroceryCategory, QStringList>> &GroceryClassifier::keywordTable()
{
    // clang-format off
    static const QList<std::pair<GroceryCategory, QStringList>> table = {
        {GroceryCategory::produce,
         {
          u"apple"_s, u"banana"_s, u"orange"_s, u"lemon"_s, u"lime"_s, u"grape"_s, u"strawberr"_s, u"berr"_s,
          u"blueberr"_s, u"raspberr"_s, u"pear"_s, u"peach"_s, u"plum"_s, u"cherr"_s, u"melon"_s, u"watermelon"_s,
          u"pineapple"_s, u"mango"_s, u"kiwi"_s, u"avocado"_s, u"tomato"_s, u"potato"_s, u"sweet potato"_s,
          u"onion"_s, u"garlic"_s, u"shallot"_s, u"leek"_s, u"carrot"_s, u"celery"_s, u"cucumber"_s, u"zucchini"_s,
          u"courgette"_s, u"eggplant"_s, u"aubergine"_s, u"pepper"_s, u"bell pepper"_s, u"chili"_s, u"lettuce"_s,
          u"salad"_s, u"spinach"_s, u"kale"_s, u"arugula"_s, u"rocket"_s, u"cabbage"_s, u"broccoli"_s,
          u"cauliflower"_s, u"mushroom"_s, u"corn"_s, u"pea"_s, u"green bean"_s, u"asparagus"_s, u"beet"_s,
          u"radish"_s, u"pumpkin"_s, u"squash"_s, u"ginger"_s, u"herb"_s, u"parsley"_s, u"cilantro"_s,
          u"coriander"_s, u"basil"_s, u"mint"_s, u"dill"_s, u"chive"_s, u"rosemary"_s, u"thyme"_s, u"fruit"_s,
          u"vegetable"_s, u"veggie"_s, u"manzana"_s, u"platano"_s, u"banano"_s, u"naranja"_s, u"limon"_s, u"uva"_s,
          u"fresa"_s, u"pera"_s, u"durazno"_s, u"melocoton"_s, u"cereza"_s, u"pina"_s, u"aguacate"_s, u"palta"_s,
          u"tomate"_s, u"papa"_s, u"patata"_s, u"cebolla"_s, u"ajo"_s, u"zanahoria"_s, u"pepino"_s, u"calabacin"_s,
          u"berenjena"_s, u"pimiento"_s, u"aji"_s, u"lechuga"_s, u"espinaca"_s, u"repollo"_s, u"col"_s, u"brocoli"_s,
          u"coliflor"_s, u"champinon"_s, u"hongo"_s, u"seta"_s, u"maiz"_s, u"choclo"_s, u"guisante"_s, u"arveja"_s,
          u"judia verde"_s, u"esparrago"_s, u"remolacha"_s, u"calabaza"_s, u"jengibre"_s, u"perejil"_s,
          u"cilantro"_s, u"albahaca"_s, u"menta"_s, u"hierbabuena"_s, u"fruta"_s, u"verdura"_s, u"platano macho"_s,
          u"yuca"_s, u"apfel"_s, u"banane"_s, u"orange"_s, u"zitrone"_s, u"traube"_s, u"erdbeere"_s, u"birne"_s,
          u"pfirsich"_s, u"kirsche"_s, u"ananas"_s, u"tomate"_s, u"kartoffel"_s, u"zwiebel"_s, u"knoblauch"_s,
          u"karotte"_s, u"mohre"_s, u"mohrrube"_s, u"gurke"_s, u"zucchini"_s, u"paprika"_s, u"salat"_s, u"spinat"_s,
          u"kohl"_s, u"brokkoli"_s, u"blumenkohl"_s, u"pilz"_s, u"champignon"_s, u"mais"_s, u"erbse"_s, u"bohne"_s,
          u"spargel"_s, u"rote bete"_s, u"kurbis"_s, u"ingwer"_s, u"petersilie"_s, u"basilikum"_s, u"schnittlauch"_s,
          u"obst"_s, u"gemuse"_s, u"lauch"_s, u"porree"_s}},
        {GroceryCategory::bakery,
         {
          u"bread"_s, u"baguette"_s, u"bagel"_s, u"bun"_s, u"roll"_s, u"croissant"_s, u"tortilla"_s, u"pita"_s,
          u"toast"_s, u"cake"_s, u"muffin"_s, u"brioche"_s, u"pan"_s, u"pan de molde"_s, u"bolillo"_s, u"cachito"_s,
          u"arepa"_s, u"brot"_s, u"brotchen"_s, u"semmel"_s, u"laugenbrezel"_s, u"brezel"_s, u"kuchen"_s,
          u"toastbrot"_s}},
        {GroceryCategory::meat,
         {
          u"chicken"_s, u"beef"_s, u"pork"_s, u"lamb"_s, u"turkey"_s, u"ham"_s, u"bacon"_s, u"sausage"_s, u"steak"_s,
          u"mince"_s, u"ground beef"_s, u"meat"_s, u"fish"_s, u"salmon"_s, u"tuna steak"_s, u"cod"_s, u"shrimp"_s,
          u"prawn"_s, u"mussel"_s, u"clam"_s, u"chorizo"_s, u"pollo"_s, u"carne"_s, u"res"_s, u"cerdo"_s,
          u"cordero"_s, u"pavo"_s, u"jamon"_s, u"tocino"_s, u"salchicha"_s, u"pescado"_s, u"salmon"_s,
          u"atun fresco"_s, u"bacalao"_s, u"camaron"_s, u"gamba"_s, u"langostino"_s, u"mejillon"_s,
          u"carne molida"_s, u"hahnchen"_s, u"huhn"_s, u"rind"_s, u"schwein"_s, u"lamm"_s, u"pute"_s, u"schinken"_s,
          u"speck"_s, u"wurst"_s, u"hackfleisch"_s, u"fleisch"_s, u"fisch"_s, u"lachs"_s, u"garnele"_s,
          u"aufschnitt"_s, u"salami"_s}},
        {GroceryCategory::dairy,
         {
          u"milk"_s, u"cheese"_s, u"butter"_s, u"yogurt"_s, u"yoghurt"_s, u"cream"_s, u"sour cream"_s,
          u"cream cheese"_s, u"egg"_s, u"mozzarella"_s, u"parmesan"_s, u"feta"_s, u"ricotta"_s, u"cheddar"_s,
          u"mascarpone"_s, u"kefir"_s, u"oat milk"_s, u"almond milk"_s, u"leche"_s, u"queso"_s, u"mantequilla"_s,
          u"yogur"_s, u"nata"_s, u"crema"_s, u"huevo"_s, u"requeson"_s, u"suero"_s, u"milch"_s, u"kase"_s,
          u"butter"_s, u"joghurt"_s, u"sahne"_s, u"schmand"_s, u"quark"_s, u"ei"_s, u"eier"_s, u"frischkase"_s,
          u"hafermilch"_s}},
        {GroceryCategory::frozen,
         {
          u"ice cream"_s, u"frozen"_s, u"ice"_s, u"pizza"_s, u"fries"_s, u"frozen pea"_s, u"helado"_s,
          u"congelado"_s, u"hielo"_s, u"eis"_s, u"tiefkuhl"_s, u"pommes"_s, u"tk"_s}},
        {GroceryCategory::pantry,
         {
          u"pasta"_s, u"spaghetti"_s, u"penne"_s, u"rice"_s, u"flour"_s, u"sugar"_s, u"oil"_s, u"olive oil"_s,
          u"vinegar"_s, u"bean"_s, u"lentil"_s, u"chickpea"_s, u"can"_s, u"canned"_s, u"tomato sauce"_s,
          u"passata"_s, u"stock"_s, u"broth"_s, u"cereal"_s, u"oat"_s, u"oatmeal"_s, u"muesli"_s, u"granola"_s,
          u"honey"_s, u"jam"_s, u"peanut butter"_s, u"nut"_s, u"almond"_s, u"walnut"_s, u"coffee"_s, u"tea"_s,
          u"cocoa"_s, u"baking powder"_s, u"yeast"_s, u"breadcrumb"_s, u"noodle"_s, u"gnocchi"_s, u"lasagna sheet"_s,
          u"tortellini"_s, u"ravioli"_s, u"quinoa"_s, u"couscous"_s, u"tuna"_s, u"sardine"_s, u"coconut milk"_s,
          u"soy sauce"_s, u"pesto"_s, u"arroz"_s, u"harina"_s, u"azucar"_s, u"aceite"_s, u"aceite de oliva"_s,
          u"vinagre"_s, u"frijol"_s, u"caraota"_s, u"lenteja"_s, u"garbanzo"_s, u"lata"_s, u"salsa de tomate"_s,
          u"caldo"_s, u"cereal"_s, u"avena"_s, u"miel"_s, u"mermelada"_s, u"nuez"_s, u"almendra"_s, u"cafe"_s,
          u"te"_s, u"levadura"_s, u"pan rallado"_s, u"fideo"_s, u"atun"_s, u"harina pan"_s, u"harina de maiz"_s,
          u"nudeln"_s, u"reis"_s, u"mehl"_s, u"zucker"_s, u"ol"_s, u"olivenol"_s, u"essig"_s, u"linse"_s,
          u"kichererbse"_s, u"dose"_s, u"brühe"_s, u"bruhe"_s, u"haferflocken"_s, u"musli"_s, u"honig"_s,
          u"marmelade"_s, u"nuss"_s, u"mandel"_s, u"kaffee"_s, u"tee"_s, u"backpulver"_s, u"hefe"_s,
          u"semmelbrosel"_s, u"thunfisch"_s}},
        {GroceryCategory::spices,
         {
          u"salt"_s, u"black pepper"_s, u"ground pepper"_s, u"spice"_s, u"cumin"_s, u"paprika powder"_s,
          u"oregano"_s, u"cinnamon"_s, u"nutmeg"_s, u"curry"_s, u"chili flakes"_s, u"mustard"_s, u"ketchup"_s,
          u"mayonnaise"_s, u"mayo"_s, u"hot sauce"_s, u"vanilla"_s, u"sal"_s, u"pimienta"_s, u"comino"_s,
          u"oregano"_s, u"canela"_s, u"nuez moscada"_s, u"mostaza"_s, u"mayonesa"_s, u"salsa picante"_s, u"salz"_s,
          u"pfeffer"_s, u"gewurz"_s, u"kreuzkummel"_s, u"zimt"_s, u"muskat"_s, u"senf"_s, u"vanille"_s}},
        {GroceryCategory::snacks,
         {
          u"chocolate"_s, u"chip"_s, u"crisp"_s, u"cookie"_s, u"biscuit"_s, u"candy"_s, u"sweet"_s, u"snack"_s,
          u"popcorn"_s, u"cracker"_s, u"chocolate bar"_s, u"galleta"_s, u"dulce"_s, u"golosina"_s, u"papita"_s,
          u"snack"_s, u"chocolate"_s, u"schokolade"_s, u"keks"_s, u"chips"_s, u"susigkeit"_s, u"bonbon"_s,
          u"gummibar"_s}},
        {GroceryCategory::drinks,
         {
          u"water"_s, u"sparkling water"_s, u"juice"_s, u"soda"_s, u"coke"_s, u"beer"_s, u"wine"_s, u"lemonade"_s,
          u"sparkling"_s, u"agua"_s, u"jugo"_s, u"zumo"_s, u"refresco"_s, u"cerveza"_s, u"vino"_s, u"malta"_s,
          u"wasser"_s, u"saft"_s, u"bier"_s, u"wein"_s, u"limonade"_s, u"sprudel"_s, u"mineralwasser"_s, u"cola"_s}},
        {GroceryCategory::household,
         {
          u"toilet paper"_s, u"paper towel"_s, u"kitchen roll"_s, u"detergent"_s, u"dish soap"_s, u"dishwasher"_s,
          u"sponge"_s, u"trash bag"_s, u"bin bag"_s, u"foil"_s, u"cling film"_s, u"battery"_s, u"light bulb"_s,
          u"cleaner"_s, u"bleach"_s, u"papel higienico"_s, u"toalla de papel"_s, u"detergente"_s,
          u"jabon de platos"_s, u"esponja"_s, u"bolsa de basura"_s, u"papel aluminio"_s, u"pila"_s, u"bombillo"_s,
          u"cloro"_s, u"lejia"_s, u"toilettenpapier"_s, u"klopapier"_s, u"kuchenrolle"_s, u"waschmittel"_s,
          u"spulmittel"_s, u"schwamm"_s, u"mullbeutel"_s, u"alufolie"_s, u"batterie"_s, u"gluhbirne"_s,
          u"reiniger"_s}},
        {GroceryCategory::personal,
         {
          u"shampoo"_s, u"conditioner"_s, u"soap"_s, u"toothpaste"_s, u"toothbrush"_s, u"deodorant"_s, u"razor"_s,
          u"tissue"_s, u"lotion"_s, u"sunscreen"_s, u"floss"_s, u"plaster"_s, u"band-aid"_s, u"ibuprofen"_s,
          u"paracetamol"_s, u"champu"_s, u"jabon"_s, u"pasta de dientes"_s, u"crema dental"_s,
          u"cepillo de dientes"_s, u"desodorante"_s, u"afeitadora"_s, u"panuelo"_s, u"protector solar"_s,
          u"duschgel"_s, u"seife"_s, u"zahnpasta"_s, u"zahnburste"_s, u"deo"_s, u"rasierer"_s, u"taschentuch"_s,
          u"sonnencreme"_s, u"pflaster"_s}},
    };
    // clang-format on
    return table;
}

// Removes the two added spaces again, which are there even for empty text, so the cuts stay in
// range. The final trim drops spaces left by punctuation at either end; the search puts exactly
// one space in front itself.
QString GroceryClassifier::keywordText(QStringView keyword)
{
    // Folded like an item, so that "brühe" reads as "bruhe" and "band-aid"
    // as "band aid", the only forms an item's padded text can hold.
    return paddedItem(keyword).sliced(1).chopped(1).trimmed();
}

// The position in this list is the rank the trie stores, so the list must not be reordered once
// built.
const QList<GroceryClassifier::Keyword> &GroceryClassifier::keywords()
{
    static const QList<Keyword> list = [] {
        QList<Keyword> made;
        // Sections in their declared order, so that equal lengths fall to the earlier section.
        for (const auto &[category, words] : keywordTable())
            for (const QString &word : words) made.append({keywordText(word), category});
        // The sort has to be stable. An ordinary sort could swap keywords of equal length, and
        // ties would no longer fall to the earlier section.
        std::stable_sort(made.begin(), made.end(),
                         [](const Keyword &a, const Keyword &b) { return a.word.size() > b.word.size(); });
        return made;
    }();
    return list;
}

// Gives nothing when no keyword decides, which includes an empty item: its padded text is two
// spaces and has no word start.
std::optional<GroceryCategory> GroceryClassifier::keywordCategory(QStringView item)
{
    // Passes the list the index was built from, so the rank that comes back is a valid position in
    // it.
    const int rank = keywordIndex().bestRank(paddedItem(item), keywords());
    if (rank < 0) return std::nullopt;
    return keywords()[rank].category;
}

// States the matching rule in its plainest form, at the cost of one text search per keyword. A
// change to the rule has to reach this loop and bestRank alike, or the two will disagree.
std::optional<GroceryCategory> GroceryClassifier::keywordCategoryByScan(QStringView item)
{
    const QString padded = paddedItem(item);
    for (const Keyword &keyword : keywords()) {
        // The space in front ties the match to a word start, so "nut" is not found inside
        // "peanut".
        const QString needle = u' ' + keyword.word;
        // Finds the first occurrence only. The hit is the position of the space, hence the + 1
        // when it is judged.
        const qsizetype found = padded.indexOf(needle);
        if (found < 0) continue;
        // The list runs from long to short, so the first keyword that decides is the answer. One
        // that fails gives way to later ones: in "lambrusco wine" the keyword "lamb" leaves five
        // characters and is passed over, then "wine" decides for drinks.
        if (decides(padded, found + 1, keyword.word.size())) return keyword.category;
    }
    return std::nullopt;
}

} // namespace wenk
