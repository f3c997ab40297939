// Every voice through the detector and the lanes: men, women, children and basses, in their own
// octaves, on "oo" and "ah"; and the low voice's lanes as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fresh_game.h"
#include "tests/unit/voice/tones.h"
#include "voice/pitch_detector.h"
#include "voice/singer_register.h"

namespace snowtone {
namespace {

using testing::CHILD_AH;
using testing::CHILD_OO;
using testing::MAN_AH;
using testing::MAN_OO;
using testing::PI;
using testing::sung;
using testing::Vowel;
using testing::WOMAN_AH;
using testing::WOMAN_OO;

class EveryVoice : public testing::FreshGame {};

// The lanes from left to right and the key under each, C#3 to E4.
constexpr int32_t LANES[16] = {32,  64,  96,  128, 192, 224, 256, 288,
                               320, 352, 384, 448, 480, 512, 544, 576};
double keyHz(int i) {
    return 440.0 * std::pow(2.0, (49 + i - 69) / 12.0);
}

struct Singer {
    const char* name;
    int32_t octaves;
    Vowel oo;
    Vowel ah;
    double tilt;
};

const Singer SINGERS[] = {
    {"low voice", 0, MAN_OO, MAN_AH, 1.0},
    {"bass", -1, MAN_OO, MAN_AH, 1.0},
    {"woman", 1, WOMAN_OO, WOMAN_AH, 1.0},
    {"child", 2, CHILD_OO, CHILD_AH, 2.0},
};

// The lane a singer in its own register reaches with a note, as the pitch thread lanes it.
int32_t laneSung(const Singer& singer, const Vowel& vowel, double hz, double phase, uint32_t seed) {
    const std::vector<int16_t> block = sung(hz, vowel, singer.tilt, phase, 9000.0, 0.02, seed);
    return foldedLane(detectPitchOf(block.data()), singer.octaves);
}

// Each voice reaches every key's lane by singing it in its own octave, whatever the vowel and
// the moment of the vibrato. Keys a voice cannot reach inside 80-1,100 Hz are left out: a bass's
// C#2 to D#2 and a child's D6 to E6.
TEST_F(EveryVoice, EachSingsEveryKeyInItsOwnOctave) {
    for (const Singer& singer : SINGERS) {
        for (int i = 0; i < 16; ++i) {
            const double hz = keyHz(i) * std::pow(2.0, singer.octaves);
            if (hz < LOWEST_SUNG_PITCH || hz > HIGHEST_SUNG_PITCH) {
                continue;
            }
            for (const Vowel* vowel : {&singer.oo, &singer.ah}) {
                for (int step = 0; step < 6; ++step) {
                    EXPECT_EQ(laneSung(singer, *vowel, hz, step * PI / 3, 7 + step), LANES[i])
                        << singer.name << (vowel == &singer.oo ? " on oo" : " on ah") << " at "
                        << hz << " Hz, step " << step;
                }
            }
        }
    }
}

// A note a tritone off the key is no octave of it: whatever the voice and its register, it lands
// six semitones away (or nowhere), never in the key's lane.
TEST_F(EveryVoice, ATritoneOffNeverReachesTheKeysLane) {
    for (const Singer& singer : SINGERS) {
        for (int i = 0; i < 16; ++i) {
            const double hz = keyHz(i) * std::pow(2.0, singer.octaves + 6.0 / 12.0);
            if (hz < LOWEST_SUNG_PITCH || hz > HIGHEST_SUNG_PITCH) {
                continue;
            }
            for (int32_t octaves = -1; octaves <= 2; ++octaves) {
                const Singer in = {singer.name, octaves, singer.oo, singer.ah, singer.tilt};
                EXPECT_NE(laneSung(in, singer.ah, hz, 0.4, 3), LANES[i])
                    << singer.name << " a tritone over key " << i << " at register " << octaves;
            }
        }
    }
}

// Blocks sung inside the 17 bands by a low voice or as pure tones, at register 0: one letter per
// block for the lane that the detector and band table of the low voices' game gave ('a' lane 0,
// 'b' lane 32, ... '.' none), recorded when the game heard only 100-400 Hz.
const char* const LANES_BEFORE =
    "hcskekekegcpedqcqsbisopdgrgpabeqpmkjlsomjghlldjmpjedqmdmarjbqmahhpdgjpldebjrdcmq"
    "ldosreosbdisppsaajrqdjjslgkgmcolrbdigedspacpqoppalhpgijplqriiijohppbdqaejskrkmbp"
    "loabdjisbhdhdcplpjmrdsqbspmbcmogrsmpkecklajdshbsihpiihkqrdodarhkbjhikgqcecmoolcm"
    "egjgockebookqhadkemijgjejlhrlebcbgrkbceimeqdjijjrskkhcbmpbldgbsegkpcgaiodhiphihi"
    "iigsrahimrbiqpjkgihedllbqiarrdabcqpqjmobacmomllaoqplrsmsaeeggpdckerrqphclpaccgal"
    "gekmjmchacjrhabiodjehakgijlmbaqqmrrrmepmbkmbmgmorbhdlkpsgsregqrksjmijogiadjdiaom"
    "rcdpqkcshhipdrrpkkebgkqcsjqlgdpecsmprjcibdgassrhhaspqdoakcrdscqbhcdkopaarrijhjed"
    "rreshgsadcibcqiqgqaoqlbmrghrmjbaghddgojglsobhmgscpgabamejbpkgkhciphdbcgleqrlrhch"
    "pakipahbebpbbsjbedqrlskickallmggioapdiojimkkhpaldkeioopcldqeggahkaiapqroempcbroo"
    "ddqsjipoaockmrmahpqhbddrdsgjedispdcdrojajqqqgodrabelmlbokmkqeshldasjqppeaocackoc"
    "prahajoporsscsrgpgellacckhidodrdehlldgmchrisrokjseacbamaslhoqribdehremiplbilieqe"
    "qmjsdkrosihhrecsckqeqpejisliaphdipqqmdmdjqgoddjlpbiqgalsdabgjeddkapoardddloqhroh"
    "lgrsmrickjsibjplekpskgeodsiqgkaeoirgmblpdllgimpegmhmrilrogdmcgadbsbqeeibcqodjrcp"
    "kjsopkocrjaoarrgeohppqbehbgapqakeirgeecakkcbikjqilmkqmdsedkjhijlodopmejlbihpkria"
    "gpjrobclipmqcghaekqbiklidmjirbisoeroaoqccqlgdqiijkilqlochkcehbhjakhrjjqmmqbbdkal"
    "csliodraqqimdqelbboselqbqirgpmkakelpsqiarbobjjlmcblccmqgeekoegcsmjjdagserhppalab"
    "ljbghokejjdlsi.sirldigodedmkiqkhkhepqscpghhhgksrmhicbbcbgrjbslphaqkhkearokicoisd"
    "mhkrdkceimidgsmeedqbbcaggdalehmllcmkgeepeiqpellggjqcbmkqkggsmoalkrbhihorhpeggsbr"
    "gjeihjbcrkksipkbdlallbjrmrggckmoekpbbdijrqjclrokjihjqqmrcecmjslbcogmmjcbpkrgsagq"
    "gabkbokqggslegkjchcbhgpdahpjrqglhhjbgscqqpdoglecqlsqpebrdamokasljrglrrbcdldmgjge"
    "ssdddhiaposgdoabcaiprlokrkmagmesgdcqabqeqbheqhkilsbqcehljkcbmkjsicslrkosjphsepjo"
    "oljjoohobskrqdbgkgkhhmaprporjrmhdgeokggledaoackmphgppdghkqebkpbrlepgpcpjjlkcrqcd"
    "scmoisppmgcdjjgdqqmdirbqgaqciljdacbkhoiaqgpkslphrkpoogskggcjpehlcgsieeidkghjqqda"
    ".smphelrdsgrjcqliejhqdpsdrbgpgmpjlqdkqaekphiicqpdbimembrgqedskiscebkhlmjbkppkral"
    "bderecodrrisrmshcegdbksdskiblkjeirobsimcgdgmjibqqmjlmgiehdkjaogkhdjmibjobbolgdqk"
    "rrdhjrjjrshmajogcjjekjgkdijbjerqsiqiqseodrlhbhsmhlmqsopgldopgqleaalrdekiegdbbspl"
    "ebmolrkcqsjdjcbkgabpilchobpojligcmpmjcgmglopdqcpbibmdjgcqglejgghpdjbjogrprrcpkli"
    "pipcskddjsddeedshkeipahambkhihrcmameommkrkijbhrpokraobhhqohohkilaobmocemardsiels"
    "bedmalashadbaommqjaoiiklejrclqhjaakapockckjdhhamhrpdhcobrhqgdemlcopsqkjmmbrrbbpi"
    "rdjpagoqbgoelqlhlgjrqklokikmkpjgsoisgiomsilaeasihqkjcirbkoklmsssmclgborgrroeemcp"
    "oheijmcaiddcpacdioihkjcogrjgejgbqhegorgickogdihpjgkrlkoeokloihmdhceqgadgsbahldak"
    "hcrhclmmakomcmgihbrdkohiekbmsihjdcihoiejdoqhbchclijadddaomsoijsloiddrdochbbdkjjj"
    "bsllaomhoqcpljkjiggdalcdlohbijpmqpagpspadaqbsllreeslejljgckokiiedjdhreqahkrsgcec"
    "mgksgeaochlkjldqomiaoagipiabhaqjlbkgqdmadhrihkggjdklsbqmcmdakcrlssjllgqaipscrjii"
    "dpcsmebedesbpppieasppjdderhlprgaasjospgimcigblkpqmjjbsdglpeiiodjrgkpilbjmpggoaek"
    "rapsosllmeqdhkphepassmmrsseopohhlbosogqsrejdrgjkaqrqkgqpeajhaaceeqadodherohareqi"
    "goojpdcmacopcodrmchhclkhmhjpjsgpskblcqbieoragcbkdhpkmisgsdqpdbecllseaqihaeodqmai"
    "hpjqrphhjpcgiqcoleojmgdhpkpspksoschrsijishelrjplprcejihealsoqsmsqggicgkcsgcchrdi"
    "mhmioakkbmsdlkqjhhmgdpskoeedidrklbidbaqrcorcrdppbbhgrlgmpqkjlehpskporpqibjjghhmc"
    "jjbdjddhqpcelhbkhqmhpmmioboccmkdklogqhddrslbaehkobbdaksdibgosidgdesrkjqmcadjohsi"
    "rhcojhkombbpbbkelrrrejjiesoobrcohpspihgkoohblprgeqabprkggqpgdspesjlroqdkrrileeha"
    "pkrchsbcjrglkakcrboegqpagjrobdkmdrcdklsplabmdsbabkpaiqiirescrcmabiboagmgsrchpdsl"
    "bpgolrkkrsjsdjslsrrhgaapihplhsbsrcgddlsihlmigprddpaadjhdkhbplomdmodeekregopqicmi"
    "lhopalpbrdhkrrseieajokimhqgebeejjrqkbhjgoebeejekdrjbqpipcqgbraelaeroqerblkramkdk"
    "oqljqlmacejmcbcrgpqhkhgcieqigpllmlqiebokgboohjacbabpmlrodjiahdlemqcelhmhrhmkoqoh"
    "akqlorahrimahbggjdsidjmbhollabpbemmsrklhjkmoalhdsmdkhemjqgbagdpkodhgakekkcgjldee"
    "mgeqjaokeaabklgajsgirlohqpccjjdrkbqqbpsgqdilqcbsldegsbgrqlrlkqhdamkebkkddedkbadd"
    "impdjpoapodqpqrkaoiilbobqqjcjohgcddscrqkkhhrsphrsrhesealkadphsajsjiembmgaecalmap"
    "aeabkmemjdipjkpapccgplqglcrmsrcajmrhcbpdacspbdlsqlkbcbmeopchohggbkmooadmsmlkgddc"
    "kkjkklkrocddicohdlbscrrrhaqjecdlpgispaakcqihokbcdacrsqddamjdpjpjgdhqeaqpqhsqbshg";

// A low voice keeps its lanes: nearly every block reaches the lane it reached when the game
// heard only low voices. Those that do not are printed with what they were and are.
TEST_F(EveryVoice, ALowVoiceKeepsItsLanes) {
    const int32_t edges[18] = {120, 135, 140, 150, 160, 170, 180, 190, 200,
                               215, 225, 240, 255, 270, 280, 300, 320, 340};
    const std::string before = LANES_BEFORE;
    int same = 0;
    for (size_t seed = 0; seed < before.size(); ++seed) {
        double hz = 0.0;
        const std::vector<int16_t> block = testing::inLaneBlock(seed, edges, hz);
        const int32_t pitch = detectPitchOf(block.data());
        const int32_t lane = foldedLane(pitch, 0);
        const char now = lane < 0 ? '.' : static_cast<char>('a' + lane / 32);
        if (now == before[seed]) {
            ++same;
        } else {
            std::printf("block %zu sung at %.2f Hz: lane %c before, %c now (%d Hz)\n", seed, hz,
                        before[seed], now, pitch);
        }
    }
    EXPECT_GE(same, 0.995 * before.size());
}

}  // namespace
}  // namespace snowtone
