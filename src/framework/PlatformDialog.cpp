/*
 * Shows the platform's native dialog through a replaceable back end and runs the stored callback
 * when the answer comes back to the scene object that Instance finds or makes.
 */
#include "framework/PlatformDialog.h"

#include "engine/Engine.h"

void NativeDialogBackend::Show(const std::string& title, const std::string& message, int type) {
    sdk::CurrentNativeDialog().ShowDialog({title, message, type, positive_, negative_});
}

void NativeDialogBackend::Dismiss() { sdk::CurrentNativeDialog().Dismiss(); }

PlatformDialog* PlatformDialog::Instance() {
    if (PlatformDialog* cached = instance.Get()) return cached;
    engine::Object* o = engine::Engine::Get().CreateObject(sdk::DIALOG_OBJECT);
    instance = o->AddComponent<PlatformDialog>();
    return instance.Get();
}

void PlatformDialog::Awake() {
    if (!dialog) dialog = std::make_unique<NativeDialogBackend>();
}

void PlatformDialog::Show(const std::string& title, const std::string& message, Type type, Delegate positive,
                          Delegate negative) {
    PlatformDialog* self = Instance();
    // SubmitOnly needs the positive callback in both slots, so it is copied here before the next
    // line moves it away.
    self->negativeDelegate = type == Type::SubmitOnly ? positive : std::move(negative);
    self->positiveDelegate = std::move(positive);
    // Awake has not run when the object was made inside a frame's creation pass.
    if (!self->dialog) self->dialog = std::make_unique<NativeDialogBackend>();
    self->dialog->Show(title, message, ToInt(type));
}

void PlatformDialog::OnPositive(const std::string& /*data*/) {
    // Taken out before it runs: the callback may open the next dialog.
    Delegate run = std::move(positiveDelegate);
    // A moved-from std::function holds an unspecified value, so the slot is emptied explicitly; a
    // repeated answer then finds nothing to run.
    positiveDelegate = nullptr;
    if (run) run();
}

void PlatformDialog::OnNegative(const std::string& /*data*/) {
    Delegate run = std::move(negativeDelegate);
    negativeDelegate = nullptr;
    if (run) run();
}
