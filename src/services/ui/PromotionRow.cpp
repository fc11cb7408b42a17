#include "services/ui/PromotionRow.h"

#include "engine/Engine.h"
#include "framework/AppSettings.h"
#include "kit/Palette.h"
#include "services/data/KestrelExecute.h"
#include "services/ui/AdsOther.h"
#include "services/ui/Services.h"

namespace scenes {

namespace {

using engine::Object;
using palette::INSET;
using palette::MUTED;

// The promotion row keeps its place on the panel from the first frame: while
// the configuration is on its way, a quiet frame stands where each tile comes;
// each tile shows a quiet frame where its icon comes until the icon is there;
// when the configuration could not be read, one quiet box says why, as it is:
// no database in this copy of the game, the device offline, or the database not
// answering. Only with nothing to promote is the row left empty.
class TilesRow final : public engine::Behaviour {
public:
    static constexpr const char* NOT_HERE = "Not available in this copy of the game";
    static constexpr const char* OFFLINE = "You are offline";
    static constexpr const char* NOT_NOW = "Not available right now";

    engine::Ref<Object> caption;
    engine::Ref<Object> offline;
    engine::Ref<engine::Text> offlineText;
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
        if (engine::Text* t = offlineText.Get(); t && !any && unreached) {
            const char* why = KestrelGame::AppSettings::Current().databaseUrl.empty() ? NOT_HERE
                              : !engine::Engine::Get().NetworkReachable()                ? OFFLINE
                                                                                        : NOT_NOW;
            if (t->text != why) t->text = why;
        }
        Show(caption.Get(), any || waiting || unreached);
    }

private:
    static void Show(Object* o, bool shown) {
        if (o) o->SetActive(shown);
    }
};

}  // namespace

std::vector<engine::Ref<KestrelGame::AdsOther>> BuildPromotionRow(engine::Engine& e, engine::Object* card, Rect row,
                                                                  float captionY, int count) {
    using engine::Object;
    const float W = card->size.x;
    Object* more = MakeLabel(e, "lblMore", card, {0, captionY, W, 36}, "MORE GAMES", 26, MUTED);
    // Under the tiles, in their places: what stands there until they come.
    Object* slots = Place(e, "tileSlots", card, row);
    Object* offline = Place(e, "tilesOffline", card, row);
    AddImage(offline, "card_box", INSET)->raycastTarget = false;
    Object* why = MakeLabel(e, "text", offline, {0, 0, row.w, row.h}, TilesRow::NOT_NOW, 26, MUTED);
    offline->SetActive(false);
    std::vector<engine::Ref<KestrelGame::AdsOther>> tiles = BuildPromotionTiles(e, card, row, count);
    auto* state = card->AddComponent<TilesRow>();
    state->caption = more;
    state->offline = offline;
    state->offlineText = why->GetComponent<engine::Text>();
    state->tiles = tiles;
    for (const auto& ref : tiles) {
        const Object* tile = ref->GetObject();
        // The tile's own rectangle, in the row.
        const engine::Vec2 low = tile->position - tile->size * 0.5f;
        Object* slot = Place(e, "slot", slots, {low.x - row.x, low.y - row.y, tile->size.x, tile->size.y});
        AddImage(slot, "card_box", INSET)->raycastTarget = false;
        state->slots.emplace_back(slot);
    }
    return tiles;
}

}  // namespace scenes
