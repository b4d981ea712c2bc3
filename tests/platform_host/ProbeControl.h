/*
 * Logs the calls a host makes on a control as text, so that a test can compare their sequence.
 * Notifications append to one list, and a resize adds the size the site reports at that moment.
 * Hooks for painting, resizing and progress run after the entry is made, so a test can act on the
 * host from inside the call and still find the call in its place. The hit test gives a fixed
 * answer and leaves no entry.
 */
#pragma once
// A stand-in control that records what its host delivers and what it sees
// of the host at that moment.

#include <functional>
#include <string>
#include <vector>

#include "platform/Host.h"

namespace anigif::hosttest {

class ProbeControl : public anigif::platform::HostedControl {
public:
    explicit ProbeControl(anigif::platform::ControlSite& site) : site_(site) {}

    std::vector<std::string> calls;
    std::function<void()> onPaint;
    std::function<void()> onResize;
    std::vector<anigif::platform::AsyncProperty> completions;
    std::vector<anigif::platform::AsyncProperty> progress;
    std::function<void(anigif::platform::AsyncProperty&)> onProgress;

    void Initialize() override { calls.push_back("Initialize"); }
    void ReadProperties(const anigif::platform::PropertyBag&) override { calls.push_back("ReadProperties"); }
    void WriteProperties(anigif::platform::PropertyBag&) override { calls.push_back("WriteProperties"); }
    void Show() override { calls.push_back("Show"); }
    void Hide() override { calls.push_back("Hide"); }
    void Paint() override {
        calls.push_back("Paint");
        if (onPaint) onPaint();
    }
    void Resize() override {
        // The scale sizes are cut to whole numbers, so 10.9 would be logged as 10.
        calls.push_back("Resize " + std::to_string(static_cast<int>(site_.ScaleWidth())) + "x" +
                        std::to_string(static_cast<int>(site_.ScaleHeight())));
        if (onResize) onResize();
    }
    void Click() override { calls.push_back("Click"); }
    void MouseDown(int16_t, int16_t, float, float) override { calls.push_back("MouseDown"); }
    void MouseMove(int16_t, int16_t, float, float) override { calls.push_back("MouseMove"); }
    void MouseUp(int16_t, int16_t, float, float) override { calls.push_back("MouseUp"); }
    int HitTest(float, float) override { return 3; }
    void AsyncReadComplete(anigif::platform::AsyncProperty& p) override {
        calls.push_back("AsyncReadComplete");
        completions.push_back(p);
    }
    void AsyncReadProgress(anigif::platform::AsyncProperty& p) override {
        calls.push_back("AsyncReadProgress");
        // Copied before the hook runs, so what the hook changes reaches the host's object but not
        // this record.
        progress.push_back(p);
        if (onProgress) onProgress(p);
    }
    void Terminate() override { calls.push_back("Terminate"); }

private:
    // Not owned; the site must outlive the control.
    anigif::platform::ControlSite& site_;
};

}  // namespace anigif::hosttest
