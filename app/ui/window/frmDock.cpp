#include "ui/window/frmDock.h"

#include "shell/KvAppConfig.h"

TfrmDock::TfrmDock(QWidget* parent) : QWidget(parent) {
    TimerRoll.setInterval(KvDockGeometry::kRollIntervalMs);
    TimerDetect.setInterval(KvDockGeometry::kDetectIntervalMs);
}

TfrmDock::~TfrmDock() { StopDockTimers(); }

void TfrmDock::FormCreate() {
    m_bFirstRun = TKvAppConfig::GetFirstRunFlag();
}

void TfrmDock::FormSaveState() {}

void TfrmDock::StopDockTimers() {
    TimerRoll.stop();
    TimerDetect.stop();
    _dock.StopTimers();
}
