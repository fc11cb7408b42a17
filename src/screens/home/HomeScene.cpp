#include "screens/home/HomeScene.h"

#include <array>
#include <string>
#include <vector>

#include "art/HomeArt.h"
#include "engine/Engine.h"
#include "engine/Resources.h"
#include "leaderboard/data/CountryItem.h"
#include "leaderboard/ui/LeaderManager.h"
#include "leaderboard/ui/PlayerItem.h"
#include "leaderboard/ui/LeaderboardScreen.h"
#include "kit/Palette.h"
#include "kit/SceneKit.h"
#include "services/ui/Services.h"
#include "player/SoundPlayer.h"
#include "kit/AutoMovement.h"
#include "kit/AutoScale.h"
#include "kit/FadeManager.h"
#include "screens/home/HomeManager.h"
#include "kit/MobileScaler.h"
#include "screens/mode/PanelMode.h"
#include "kit/Rotate.h"
#include "kit/StillUnderShade.h"
#include "services/ui/AdsOther.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"
#include "services/ui/ShopManager.h"

namespace scenes {

namespace {

using engine::Color;
using engine::Object;
using palette::CARD;
using palette::FLOATING_CELL;
using palette::HOME_GOLD;
using palette::INSET;
using palette::LETTER_FACES;
using palette::LETTER_SHADOW;
using palette::MUTED;
using palette::ON_CONTROL;
using palette::ON_PRIMARY;
using palette::PRIMARY;
using palette::ROUND;
using palette::SECONDARY;
using palette::TITLE;

// How many promotion tiles the mode panel shows.
constexpr int TILES = 3;
// The leaderboard over the mode panel grows from this scale the first time it opens.
constexpr float LEADER_START_SCALE = 0.6f;

// An icon button with a short caption under it, so every button says what it does.
engine::Button* RoundButton(engine::Engine& e, std::string name, Object* parent, float x, float y,
                            std::string_view icon, std::string caption, Color tint = ON_CONTROL) {
    constexpr float SIDE = 112;
    engine::Button* b = MakeButton(e, std::move(name), parent, {x, y, SIDE, SIDE}, icon, ROUND, tint, {}, "card_box");
    MakeLabel(e, "label", b->GetObject(), {-24, -40, SIDE + 48, 34}, std::move(caption), 24, MUTED);
    return b;
}

// A wide button with its icon on the left and its word beside it, apart.
engine::Button* PillButton(engine::Engine& e, std::string name, Object* parent, Rect r, std::string_view icon,
                           std::string caption, Color background, Color foreground) {
    engine::Button* b = MakeButton(e, std::move(name), parent, r, {}, background);
    const float side = r.h * 0.5f;
    Object* io = Place(e, "icon", b->GetObject(), {r.h * 0.3f, (r.h - side) * 0.5f, side, side});
    AddImage(io, icon, foreground)->raycastTarget = false;
    const float left = r.h * 0.3f + side;
    MakeLabel(e, "caption", b->GetObject(), {left, 0, r.w - left - r.h * 0.2f, r.h}, std::move(caption), r.h * 0.3f,
              foreground);
    return b;
}

// What moves the home screen's decoration.
using Motions = std::vector<engine::Ref<engine::Behaviour>>;

// Cells drifting and turning around the title: a hint of what the game is.
void AddFloatingCells(engine::Engine& e, Motions& motions) {
    struct Cell {
        int type;
        Rect at;
        float spin;
    };
    const Cell cells[] = {
        // Clear of the title (y 840 to 1036) and of the buttons, bobbing included.
        {0, {60, 740, 66, 66}, 0.5f},   {5, {600, 730, 60, 60}, -0.4f}, {2, {330, 1080, 48, 48}, 0.3f},
        {6, {20, 300, 50, 50}, -0.5f},  {4, {300, 180, 50, 50}, 0.4f},  {3, {30, 520, 58, 58}, -0.35f},
        {1, {630, 520, 64, 64}, 0.45f},
    };
    for (const Cell& c : cells) {
        Object* o = Pin(Place(e, "floatingCell", nullptr, c.at), Edge::Middle);
        AddImage(o, "cell" + std::to_string(c.type), FLOATING_CELL)->raycastTarget = false;
        auto* turn = o->AddComponent<Rotate>();
        turn->speed = c.spin;
        auto* bob = o->AddComponent<AutoMovement>();
        bob->distant = 14.0f;
        motions.emplace_back(turn);
        motions.emplace_back(bob);
    }
}

// The name spelled on cells in the bricks' colours, bobbing gently.
void AddTitle(engine::Engine& e, Motions& motions) {
    constexpr std::array<char, 6> LETTERS{'O', 'R', 'N', 'A', 'M', 'O'};
    constexpr std::array<int, 6> TYPES{0, 1, 2, 3, 4, 5};
    constexpr float SIDE = 96, GAP = 10;
    const float width = LETTERS.size() * SIDE + (LETTERS.size() - 1) * GAP;
    Object* title =
        Pin(Place(e, "title", nullptr, {(e.Canvas().x - width) * 0.5f, 860, width, SIDE + 80}), Edge::Middle);
    for (size_t i = 0; i < LETTERS.size(); ++i) {
        // Every other letter sits a little higher, like bricks not yet settled.
        const float y = 40 + (i % 2 == 0 ? 0.0f : 14.0f);
        Object* cell = Place(e, "letter", title, {i * (SIDE + GAP), y, SIDE, SIDE});
        AddImage(cell, "cell" + std::to_string(TYPES[i]))->raycastTarget = false;
        // The cell's own mark would show through the letter: a patch of its face covers it.
        constexpr float PATCH = SIDE * 0.42f;
        Object* patch = Place(e, "face", cell, {(SIDE - PATCH) * 0.5f, (SIDE - PATCH) * 0.5f, PATCH, PATCH});
        AddImage(patch, "card_box", LETTER_FACES[i])->raycastTarget = false;
        const std::string letter(1, LETTERS[i]);
        MakeLabel(e, "shadow", cell, {3, -3, SIDE, SIDE}, letter, 66, LETTER_SHADOW);
        MakeLabel(e, "glyph", cell, {0, 0, SIDE, SIDE}, letter, 66, TITLE);
    }
    MakeLabel(e, "tagline", title, {-40, -20, width + 80, 44}, "stack, turn, clear", 30, MUTED);
    auto* bob = title->AddComponent<AutoMovement>();
    bob->distant = 10.0f;
    motions.emplace_back(bob);
}

// Every panel's shade in the scene, shown or not.
void CollectShades(const Object& o, std::vector<engine::Ref<Backdrop>>& out) {
    if (auto* b = o.GetComponent<Backdrop>()) out.emplace_back(b);
    for (const auto& child : o.Children()) CollectShades(*child, out);
}

// The promotion row keeps its place on the panel from the first frame: while
// the configuration is on its way, a quiet frame stands where each tile comes;
// each tile shows a quiet frame where its icon comes until the icon is there;
// when the configuration could not be read, one quiet box says that the games
// show when online. Only with nothing to promote is the row left empty.
class TilesRow final : public engine::Behaviour {
public:
    engine::Ref<Object> caption;
    engine::Ref<Object> offline;
    std::vector<engine::Ref<KestrelGame::AdsOther>> tiles;
    std::vector<engine::Ref<Object>> slots;  // one for each tile, in its place

protected:
    void Update() override {
        const KestrelGame::KestrelExecute* config = KestrelGame::KestrelExecute::Instance();
        const bool waiting = !config->ConfigurationDone();
        // No answer at all: the games show once the database can be reached. An answer without
        // a readable list promotes nothing, as a list without games does.
        const bool unreached = config->ConfigurationDone() && !config->ConfigurationAnswered();
        bool any = false;
        for (size_t i = 0; i < tiles.size(); ++i) {
            const auto* tile = tiles[i].Get();
            const bool shown = tile && tile->GetObject()->ActiveSelf();
            any = any || shown;
            if (i < slots.size()) Show(slots[i].Get(), !shown && waiting);
            if (!shown) continue;
            const engine::Image* icon = tile->image.Get();
            Show(tile->GetObject()->FindChild("waiting"), !(icon && icon->Enabled() && icon->sprite));
        }
        Show(offline.Get(), !any && unreached);
        Show(caption.Get(), any || waiting || unreached);
    }

private:
    static void Show(Object* o, bool shown) {
        if (o) o->SetActive(shown);
    }
};

struct ModePanel {
    Object* root;
    PanelMode* mode;
};

// The top player: picture, name, score, flag and country name.
void AddTopPlayer(engine::Engine& e, Object* card, float y, PanelMode& mode) {
    constexpr float W = 520, H = 180, PIC = 120;
    MakeLabel(e, "lblTop", card, {40, y + H + 8, W, 40}, "TOP PLAYER", 28, HOME_GOLD, engine::TextAlign::Left);
    Object* box = Place(e, "playerTop", card, {40, y, W, H});
    AddImage(box, "card_box", INSET)->raycastTarget = false;
    Object* picture = Place(e, "imageProfile", box, {24, (H - PIC) * 0.5f, PIC, PIC});
    engine::Image* pic = AddImage(picture, "icon_user", MUTED);
    pic->raycastTarget = false;
    Object* name =
        MakeLabel(e, "textName", box, {170, 108, W - 190, 50}, "No champion yet", 34, TITLE, engine::TextAlign::Left);
    Object* rank =
        MakeLabel(e, "textRank", box, {170, 62, W - 190, 40}, "Be the first!", 28, HOME_GOLD, engine::TextAlign::Left);
    auto* player = box->AddComponent<PlayerItem>();
    player->imageProfile = pic;
    player->textName = name->GetComponent<engine::Text>();
    player->textRank = rank->GetComponent<engine::Text>();

    Object* country = Place(e, "countryTop", box, {170, 16, W - 190, 40});
    Object* flag = Place(e, "imageCountry", country, {0, 5, 40, 30});
    engine::Image* flagImage = AddImage(flag, "white");
    flagImage->raycastTarget = false;
    flagImage->sprite = nullptr;
    flagImage->SetEnabled(false);
    Object* countryName =
        MakeLabel(e, "textCountry", country, {54, 0, W - 250, 40}, "", 26, MUTED, engine::TextAlign::Left);
    auto* item = country->AddComponent<CountryItem>();
    item->imageCountry = flagImage;
    item->textCountry = countryName->GetComponent<engine::Text>();
    mode.playerTop = box;
    mode.countryTop = country;

    // While the top player is on its way: a turning ring and a word, in the card's middle.
    constexpr float RING = 64;
    Object* loading = Place(e, "topLoading", box, {0, 0, W, H});
    Object* ring = Place(e, "ring", loading, {60, (H - RING) * 0.5f, RING, RING});
    AddImage(ring, "icon_spinner", HOME_GOLD)->raycastTarget = false;
    auto* spin = ring->AddComponent<Rotate>();
    spin->speed = 6.0f;
    spin->trans = ring;
    MakeLabel(e, "text", loading, {150, 0, W - 170, H}, "Loading the champion", 26, MUTED,
              engine::TextAlign::Left);
    loading->SetActive(false);
    mode.topLoading = loading;
}

// The mode panel over the home screen: hidden, woken by its first opening.
ModePanel BuildModePanel(engine::Engine& e) {
    const engine::Vec2 canvas = e.Canvas();
    Object* root = Cover(Place(e, "PanelMode", nullptr, {0, 0, canvas.x, canvas.y}), engine::Area::SafeArea);
    root->SetActive(false);
    AddBackdrop(e, root);

    // Above the medium rectangle that the advertising shows at the bottom.
    constexpr float W = 600, H = 940;
    Object* card = Pin(Place(e, "modePanel", root, {(canvas.x - W) * 0.5f, 280, W, H}), Edge::Middle);
    AddImage(card, "card_panel", CARD);
    MakeLabel(e, "title", card, {0, H - 96, W, 72}, "READY?", 58, TITLE);

    auto* mode = root->AddComponent<PanelMode>();
    mode->modePanel = card;
    AddTopPlayer(e, card, 590, *mode);

    engine::Button* play =
        MakeButton(e, "btnPlay", card, {60, 420, W - 120, 124}, "icon_play", PRIMARY, ON_PRIMARY, "PLAY");
    play->OnClick(mode, &PanelMode::PlayClick);
    engine::Button* scores =
        PillButton(e, "btnModeHighScore", card, {60, 290, 230, 100}, "icon_trophy", "SCORES", SECONDARY, HOME_GOLD);
    scores->OnClick(mode, &PanelMode::HighScoreClick);
    engine::Button* home =
        PillButton(e, "btnModeHome", card, {W - 60 - 230, 290, 230, 100}, "icon_home", "HOME", SECONDARY, ON_CONTROL);
    home->OnClick(mode, &PanelMode::HomeClick);

    Object* more = MakeLabel(e, "lblMore", card, {0, 226, W, 36}, "MORE GAMES", 26, MUTED);
    constexpr Rect ROW{90, 40, W - 180, 170};
    // Under the tiles, in their places: what stands there until they come.
    Object* slots = Place(e, "tileSlots", card, ROW);
    Object* offline = Place(e, "tilesOffline", card, ROW);
    AddImage(offline, "card_box", INSET)->raycastTarget = false;
    MakeLabel(e, "text", offline, {0, 0, ROW.w, ROW.h}, "Shown when you are online", 26, MUTED);
    offline->SetActive(false);
    mode->adsOther = BuildPromotionTiles(e, card, ROW, TILES);
    auto* row = card->AddComponent<TilesRow>();
    row->caption = more;
    row->offline = offline;
    row->tiles = mode->adsOther;
    for (const auto& ref : mode->adsOther) {
        const Object* tile = ref->GetObject();
        // The tile's own rectangle, in the row.
        const engine::Vec2 low = tile->position - tile->size * 0.5f;
        Object* slot = Place(e, "slot", slots, {low.x - ROW.x, low.y - ROW.y, tile->size.x, tile->size.y});
        AddImage(slot, "card_box", INSET)->raycastTarget = false;
        row->slots.emplace_back(slot);
    }

    LeaderScreen leader = BuildLeaderboard(e, root);
    leader.root->FindChild("bg")->scale = {LEADER_START_SCALE, LEADER_START_SCALE};
    mode->leaderPanel = leader.root;
    return {root, mode};
}

}  // namespace

void BuildHomeScene(engine::Engine& e) {
    AddServices(e);
    art::LoadHomeArt();
    e.CreateObject("Canvas")->AddComponent<MobileScaler>();
    MakeBackground(e)->AddComponent<FadeManager>();
    AddSoundPlayer(e);
    Motions motions;
    AddFloatingCells(e, motions);
    AddTitle(e, motions);

    Object* holder = e.CreateObject("HomeManager");
    auto* home = holder->AddComponent<HomeManager>();
    home->s_music_on = engine::Resources::GetSprite("icon_music_on");
    home->s_music_off = engine::Resources::GetSprite("icon_music_off");

    // Along the top: the switch and the gift on the left, the shop and exit on the right.
    engine::Button* music = RoundButton(e, "btnMusic", nullptr, 30, 1130, "icon_music_on", "MUSIC");
    home->spriteSound = music;
    music->OnClick(home, &HomeManager::onSoundClick);
    Pin(music->GetObject(), Edge::Top);
    engine::Button* gift = RoundButton(e, "btnGift", nullptr, 166, 1130, "icon_gift", "GIFT", HOME_GOLD);
    gift->OnClick(home, &HomeManager::GiftClick);
    Pin(gift->GetObject(), Edge::Top);
    // The gift is the shop's free diamonds.
    gift->onClick.Connect([] { KestrelGame::ShopManager::Instance()->OpenShop(); });
    engine::Button* shop = AddShopButton(e, nullptr, {442, 1130, 112, 112});
    Pin(shop->GetObject(), Edge::Top);
    MakeLabel(e, "label", shop->GetObject(), {-24, -40, 160, 34}, "SHOP", 24, MUTED);
    engine::Button* exit = RoundButton(e, "btnExit", nullptr, 578, 1130, "icon_exit", "EXIT");
    exit->OnClick(home, &HomeManager::onExitClick);
    Pin(exit->GetObject(), Edge::Top);

    // The way back into the mode panel once it was closed.
    engine::Button* showMode =
        MakeButton(e, "btnShowMode", nullptr, {160, 560, 400, 150}, "icon_play", PRIMARY, ON_PRIMARY, "PLAY");
    Pin(showMode->GetObject(), Edge::Middle);
    auto* pulse = showMode->GetObject()->AddComponent<AutoScale>();
    pulse->scaleTo = 0.95f;
    pulse->deltaTime = 1.2f;
    motions.emplace_back(pulse);
    showMode->OnClick(home, &HomeManager::ShowPanelMode);

    // A row under it: scores, friends, rating and the maker's other games.
    const float rowY = 360, step = 150, left = (e.Canvas().x - 3 * step - 112) * 0.5f;
    engine::Button* high = RoundButton(e, "btnHighScore", nullptr, left, rowY, "icon_trophy", "SCORES", HOME_GOLD);
    high->OnClick(home, &HomeManager::HighscoreClick);
    Pin(high->GetObject(), Edge::Middle);
    engine::Button* social = RoundButton(e, "btnSocial", nullptr, left + step, rowY, "icon_social", "FRIENDS");
    social->OnClick(home, &HomeManager::FbClick);
    Pin(social->GetObject(), Edge::Middle);
    engine::Button* rate = RoundButton(e, "btnRate", nullptr, left + 2 * step, rowY, "icon_star", "RATE", HOME_GOLD);
    rate->OnClick(home, &HomeManager::onRateClick);
    Pin(rate->GetObject(), Edge::Middle);
    engine::Button* more = RoundButton(e, "btnMore", nullptr, left + 3 * step, rowY, "icon_more", "MORE");
    more->OnClick(home, &HomeManager::onMoreClick);
    Pin(more->GetObject(), Edge::Middle);

    // The scores and friends buttons open the board of their own: the mode panel's lives inside it.
    LeaderScreen board = BuildLeaderboard(e);
    auto openBoard = [root = engine::Ref<Object>(board.root), screen = engine::Ref<LeaderManager>(board.manager)] {
        Object* o = root.Get();
        if (!o) return;
        // As over the mode panel: no advertisement over the board.
        KestrelGame::KestrelAdsManager::Instance()->DisableAds();
        o->SetActive(true);
        if (LeaderManager* m = screen.Get()) m->StartLeader();
    };
    high->onClick.Connect(openBoard);
    social->onClick.Connect(openBoard);

    home->panelMode = BuildModePanel(e).root;
    BuildShop(e);

    // Under any panel's shade the decoration stands still.
    auto* still = e.CreateObject("decorStill")->AddComponent<StillUnderShade>();
    still->motions = std::move(motions);
    for (const auto& root : e.Roots()) CollectShades(*root, still->shades);
}

}  // namespace scenes
