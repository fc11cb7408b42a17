#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/Behaviour.h"
#include "engine/Ref.h"
#include "sdk/NativeDialog.h"

// The back end of the native dialog, operations as the phone's dialog class offers them.
class IDialogInterface {
public:
    virtual ~IDialogInterface() = default;
    virtual void Show(const std::string& message, int type) = 0;
    virtual void Show(const std::string& title, const std::string& message, int type) = 0;
    virtual void SetButtonLabel(const std::string& positive) = 0;
    virtual void SetButtonLabel(const std::string& positive, const std::string& negative) = 0;
    virtual void Dismiss() = 0;
};

// Forwards every operation to the platform's own dialog (sdk::CurrentNativeDialog).
class NativeDialogBackend final : public IDialogInterface {
public:
    void Show(const std::string& message, int type) override { Show("", message, type); }
    void Show(const std::string& title, const std::string& message, int type) override;
    void SetButtonLabel(const std::string& positive) override { SetButtonLabel(positive, negative_); }
    void SetButtonLabel(const std::string& positive, const std::string& negative) override {
        positive_ = positive;
        negative_ = negative;
    }
    void Dismiss() override;

private:
    std::string positive_;
    std::string negative_;
};

// Short messages and yes/no questions in the platform's own dialog. The answer comes back as
// a message to the scene object named "PlatformDialog" and runs the callback stored by Show.
class PlatformDialog final : public engine::Behaviour, public sdk::DialogReceiver {
public:
    enum class Type { SubmitOnly = 0, OKCancel = 1 };
    using Delegate = std::function<void()>;

    static PlatformDialog* Instance();
    // Returns at once; the answer arrives in a later frame. With SubmitOnly, the negative
    // answer (the back key, closing the box) runs the positive callback too.
    static void Show(const std::string& title, const std::string& message, Type type, Delegate positive,
                     Delegate negative = {});

    void OnPositive(const std::string& data) override;
    void OnNegative(const std::string& data) override;

    Delegate positiveDelegate;
    Delegate negativeDelegate;
    std::unique_ptr<IDialogInterface> dialog;

protected:
    void Awake() override;

private:
    static inline engine::Ref<PlatformDialog> instance;
};

[[nodiscard]] constexpr int ToInt(PlatformDialog::Type type) { return static_cast<int>(type); }
