#include "leaderboard/ui/LeaderboardScreen.h"

#include <algorithm>
#include <vector>

#include "engine/Engine.h"
#include "leaderboard/ui/LeaderItem.h"
#include "leaderboard/ui/LeaderManager.h"
#include "kit/Palette.h"
#include "kit/SceneKit.h"
#include "kit/Rotate.h"
#include "kit/ScrollList.h"

namespace scenes {

namespace {

using engine::Color;
using palette::CARD;
using palette::CLEAR;
using palette::GOLD;
using palette::MUTED;
using palette::ON_PRIMARY;
using palette::OWN_ROW;
using palette::PICTURE_BACK;
using palette::PRIMARY;
using palette::ROW;
using palette::SECONDARY;
using palette::TITLE;

constexpr float CARD_W = 640;
constexpr float CARD_H = 1100;
constexpr float LIST_X = 20;
constexpr float LIST_Y = 24;
constexpr float LIST_W = CARD_W - 2 * LIST_X;
constexpr float LIST_H = 800;
constexpr float ROW_H = 96;
constexpr float ROW_GAP = 8;
constexpr float OWN_Y = 884;
constexpr float CLOSE = 72;
constexpr float SPINNER = 104;
constexpr float SPIN_SPEED = 6.0f;  // degrees a step

// Fills a row object of LIST_W x ROW_H with its labels and pictures.
LeaderItem* FillRow(engine::Engine& e, engine::Object* row, Color background) {
    const float h = ROW_H - ROW_GAP;
    engine::Object* card = Place(e, "card", row, {0, ROW_GAP * 0.5f, LIST_W, h});
    AddImage(card, "card_box", background)->raycastTarget = false;
    auto* item = row->AddComponent<LeaderItem>();

    engine::Object* pos = MakeLabel(e, "textPosition", card, {6, 0, 70, h}, "", 32, TITLE);
    item->textPosition = pos->GetComponent<engine::Text>();

    constexpr float PIC = 68;
    engine::Object* picBack = Place(e, "pictureBack", card, {82, (h - PIC) * 0.5f, PIC, PIC});
    AddImage(picBack, "button", PICTURE_BACK)->raycastTarget = false;
    engine::Object* pic = Place(e, "profile_pic", picBack, {0, 0, PIC, PIC});
    engine::Image* picture = AddImage(pic, "icon_user", MUTED);
    picture->raycastTarget = false;
    item->profile_pic = picture;

    // No flag until a record names one: the template's flag is see-through.
    engine::Object* flag = Place(e, "imageCountry", card, {166, (h - 30) * 0.5f, 40, 30});
    engine::Image* flagImage = AddImage(flag, "white", CLEAR);
    flagImage->raycastTarget = false;
    item->imageCountry = flagImage;

    engine::Object* name = MakeLabel(e, "textName", card, {214, 0, 218, h}, "", 26, TITLE, engine::TextAlign::Left);
    item->textName = name->GetComponent<engine::Text>();
    engine::Object* score =
        MakeLabel(e, "textScore", card, {436, 0, LIST_W - 436 - 18, h}, "", 28, GOLD, engine::TextAlign::Right);
    item->textScore = score->GetComponent<engine::Text>();
    // Shown only for a player with a game to watch (LeaderItem::ShowWatch); named after the
    // row's position once it is filled.
    engine::Button* watch =
        MakeButton(e, "btnWatchRow", card, {LIST_W - 106, 4, 88, h - 8}, "icon_play", SECONDARY, TITLE, {}, "card_box");
    item->watchButton = watch;
    watch->GetObject()->SetActive(false);
    return item;
}

// The board on a screen wider than tall. Upright its card shows at the screen's height, its rows
// and buttons a third of their size on an upright phone. Wide, the card turns on its side: the
// title and the own row (or the login button) on the left, the list, a little shorter, on the
// right, and the card grows with the height. No advertisement shows over the board, so the card
// stays in the middle. Upright nothing is touched; a phone turned back gets the upright card.
class BoardWide final : public engine::Behaviour {
public:
    static constexpr float WIDE_W = 1280;
    static constexpr float WIDE_H = 740;
    static constexpr float WIDE_LIST_H = 616;
    static constexpr float FILL = 0.94f;
    static constexpr float MAX_ZOOM = 2.0f;

    engine::Ref<engine::Object> card;
    engine::Ref<LeaderManager> manager;

protected:
    void Update() override {
        engine::Object* c = card.Get();
        if (!c) return;
        const engine::Engine& e = engine::Engine::Get();
        const engine::ScreenSize s = e.Screen();
        const bool wide = s.width > s.height;
        if (wide && parts_.empty()) Keep(c);
        if (parts_.empty()) return;
        if (!wide) {
            if (wasWide_) Restore(c);
            wasWide_ = false;
            return;
        }
        wasWide_ = true;
        Wide(e, c);
    }

private:
    struct Part {
        engine::Ref<engine::Object> object;
        engine::Vec2 position, size;
        Rect wide;
    };

    void Keep(engine::Object* c) {
        rest_ = c->position;
        restSize_ = c->size;
        if (const LeaderManager* m = manager.Get()) ringRest_ = m->loadingBesideRows;
        const float listX = WIDE_W - LIST_X - LIST_W, top = WIDE_H;
        const struct {
            const char* name;
            Rect wide;
        } PLACES[] = {
            {"iconTrophy", {LIST_W * 0.5f - 206, top - 80, 52, 52}},
            {"title", {LIST_W * 0.5f - 142, top - 92, 320, 76}},
            {"btnCloseLeader", {WIDE_W - 4 - TOUCH_SIDE, top + 4 - TOUCH_SIDE, TOUCH_SIDE, TOUCH_SIDE}},
            {"leaderMe", {LIST_X, (top - ROW_H - 12) * 0.5f, LIST_W, ROW_H + 12}},
            {"btnLogin", {LIST_X + (LIST_W - 420) * 0.5f, (top - 100) * 0.5f, 420, 100}},
            {"loginNote", {LIST_X, (top - 100) * 0.5f, LIST_W, 100}},
            {"lblTop", {listX + 8, LIST_Y + WIDE_LIST_H + 14, 300, 40}},
            {"list", {listX, LIST_Y, LIST_W, WIDE_LIST_H}},
            {"emptyNote", {listX, LIST_Y + WIDE_LIST_H * 0.5f + 10, LIST_W, 50}},
            {"panelLoading", {listX + (LIST_W - SPINNER) * 0.5f, LIST_Y + (WIDE_LIST_H - SPINNER) * 0.5f, SPINNER, SPINNER}},
        };
        for (const auto& p : PLACES)
            if (engine::Object* o = c->FindChild(p.name))
                parts_.push_back({engine::Ref<engine::Object>(o), o->position, o->size, p.wide});
    }

    void Restore(engine::Object* c) {
        c->position = rest_;
        c->size = restSize_;
        c->scale = {1, 1};
        for (const Part& p : parts_)
            if (engine::Object* o = p.object.Get()) {
                o->position = p.position;
                o->size = p.size;
            }
        if (LeaderManager* m = manager.Get()) m->loadingBesideRows = ringRest_;
    }

    void Wide(const engine::Engine& e, engine::Object* c) {
        c->size = {WIDE_W, WIDE_H};
        // Every part is placed by its middle from the card's lower-left corner.
        for (const Part& p : parts_)
            if (engine::Object* o = p.object.Get()) {
                o->position = {p.wide.x + p.wide.w * 0.5f, p.wide.y + p.wide.h * 0.5f};
                o->size = {p.wide.w, p.wide.h};
            }
        // The small ring while rows are shown: at the heading's right, clear of the close button.
        if (LeaderManager* m = manager.Get())
            m->loadingBesideRows = {WIDE_W - LIST_X - LIST_W + 260, LIST_Y + WIDE_LIST_H + 34};
        const engine::Vec2 area = e.SafeBounds().size;
        const float k = std::clamp(std::min(area.y * FILL / WIDE_H, area.x * FILL / WIDE_W), 1.0f, MAX_ZOOM);
        c->scale = {k, k};
        c->position = {0, 0};
    }

    std::vector<Part> parts_;
    engine::Vec2 rest_, restSize_, ringRest_;
    bool wasWide_ = false;
};

}  // namespace

engine::Object* MakeLeaderRow(engine::Object* parent) {
    engine::Engine& e = engine::Engine::Get();
    engine::Object* row = Place(e, "leaderRow", parent, {0, 0, LIST_W, ROW_H});
    FillRow(e, row, ROW);
    return row;
}

LeaderScreen BuildLeaderboard(engine::Engine& e, engine::Object* parent) {
    const engine::Vec2 canvas = e.Canvas();
    engine::Object* root = e.CreateObject("PanelLeader", parent);
    // Hidden from the start: its first OnEnable and OnDisable are the player's opening and closing.
    root->SetActive(false);
    root->size = canvas;
    Cover(root, engine::Area::SafeArea);
    AddBackdrop(e, root);
    engine::Object* bg =
        Pin(Place(e, "bg", root, {(canvas.x - CARD_W) * 0.5f, (canvas.y - CARD_H) * 0.5f, CARD_W, CARD_H}), Edge::Middle);
    AddImage(bg, "card_panel", CARD);
    auto* manager = root->AddComponent<LeaderManager>();
    manager->type = TYPE_LEADER::ALL;

    // Title and trophy centred together, clear of the close button.
    AddImage(Place(e, "iconTrophy", bg, {CARD_W * 0.5f - 226, 1020, 52, 52}), "icon_trophy", GOLD)->raycastTarget =
        false;
    MakeLabel(e, "title", bg, {CARD_W * 0.5f - 162, 1008, 320, 76}, "LEADERBOARD", 42, TITLE, engine::TextAlign::Left);
    engine::Button* close = MakeCloseButton(e, "btnCloseLeader", bg, {CARD_W - 4, CARD_H + 4}, CLOSE, SECONDARY, TITLE);
    close->OnClick(manager, &LeaderManager::CloseLeaderBoard);

    // The own row and the login button share one place: only one of them is ever shown.
    engine::Object* own = Place(e, "leaderMe", bg, {LIST_X, OWN_Y, LIST_W, ROW_H + 12});
    LeaderItem* me = FillRow(e, own, OWN_ROW);
    me->watchName = "btnWatchOwn";
    // The own row is always filled with position 1; it says whose row it is instead.
    if (engine::Text* pos = me->textPosition.Get()) pos->GetObject()->SetActive(false);
    MakeLabel(e, "you", own->FindChild("card"), {6, 0, 70, ROW_H - ROW_GAP}, "YOU", 24, GOLD);
    manager->leaderMe = me;
    own->SetActive(false);

    engine::Button* login = MakeButton(e, "btnLogin", bg, {(CARD_W - 420) * 0.5f, OWN_Y + 6, 420, 100}, "icon_user",
                                       PRIMARY, ON_PRIMARY, "LOG IN");
    login->OnClick(manager, &LeaderManager::LoginFacebookClick);
    manager->buttonLogin = login->GetObject();
    // A copy that cannot log in says so in the button's place.
    engine::Object* noLogin = MakeLabel(e, "loginNote", bg, {LIST_X, OWN_Y + 6, LIST_W, 100}, LeaderManager::NO_LOGIN,
                                        24, MUTED);
    noLogin->SetActive(false);
    manager->loginNote = noLogin;

    MakeLabel(e, "lblTop", bg, {LIST_X + 8, LIST_Y + LIST_H + 14, 300, 40}, "TOP 50", 26, MUTED,
              engine::TextAlign::Left);

    engine::Object* view = Place(e, "list", bg, {LIST_X, LIST_Y, LIST_W, LIST_H});
    view->clipChildren = true;
    engine::Object* content = Place(e, "parentLeader", view, {0, 0, LIST_W, LIST_H});
    auto* scroll = view->AddComponent<ScrollList>();
    scroll->content = content;
    scroll->rowHeight = ROW_H;
    scroll->endGap = ROW_H * 0.5f;
    scroll->ScrollTo(0);
    manager->parentLeader = content;
    manager->leaderPrefabs = MakeLeaderRow;

    engine::Object* empty = MakeLabel(e, "emptyNote", bg, {LIST_X, LIST_Y + LIST_H * 0.5f + 10, LIST_W, 50},
                                      LeaderManager::EMPTY_BOARD.line, 32, TITLE);
    MakeLabel(e, "detail", empty, {0, -52, LIST_W, 40}, LeaderManager::EMPTY_BOARD.detail, 24, MUTED);
    empty->SetActive(false);
    manager->emptyNote = empty;

    engine::Object* loading =
        Place(e, "panelLoading", bg, {(CARD_W - SPINNER) * 0.5f, LIST_Y + (LIST_H - SPINNER) * 0.5f, SPINNER, SPINNER});
    AddImage(loading, "icon_spinner", GOLD)->raycastTarget = false;
    auto* spin = loading->AddComponent<Rotate>();
    spin->speed = SPIN_SPEED;
    spin->trans = loading;
    loading->SetActive(false);
    manager->panelLoading = loading;
    // While rows are shown, a small ring at the right end of the heading.
    manager->loadingBesideRows = {CARD_W - LIST_X - 40, LIST_Y + LIST_H + 34};
    manager->loadingBesideRowsScale = 0.4f;
    auto* wide = root->AddComponent<BoardWide>();
    wide->card = bg;
    wide->manager = manager;
    return {root, manager};
}

}  // namespace scenes
