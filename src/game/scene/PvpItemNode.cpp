#include "game/scene/PvpItemNode.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/layout/LayoutReader.h"
#include "engine/layout/NodeLoaderLibrary.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/LabelBMFont.h"
#include "engine/ui/LabelTTF.h"
#include "game/app/GameConstants.h"
#include "game/audio/AudioHelper.h"
#include "game/data/MapInfoLoader.h"
#include "game/net/PvpAnswer.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/MultiLayer.h"

using namespace kengine;

namespace {
int intOf(const Json::Value& entry, const char* key) {
    const Json::Value& v = entry[key];
    return v.isInt() ? v.asInt() : 0;
}
void setNumber(LabelBMFont* label, int value) {
    if (!label) return;
    char text[32];
    snprintf(text, sizeof text, "%d", value);
    label->setString(text);
}
std::string writablePath(const std::string& fileName) {
    return FileUtils::getInstance().getWritablePath() + fileName;
}
}  // namespace

PvpItemNode* PvpItemNode::create() { return createAutoreleased<PvpItemNode>(); }

bool PvpItemNode::init() {
    if (!Node::init()) return false;
    m_bindings.bind("m_pNameLabel", m_pNameLabel);
    m_bindings.bind("m_pWinLabel", m_pWinLabel);
    m_bindings.bind("m_pLossLabel", m_pLossLabel);
    m_bindings.bind("m_pWaitingLabel", m_pWaitingLabel);
    m_bindings.bind("m_pPlayBtn", m_pPlayBtn);
    return true;
}

PvpItemNode* PvpItemNode::node(MultiLayer* lobby, const PvpEntry& entry, const Size& parentSize) {
    NodeLoaderLibrary* library = NodeLoaderLibrary::newDefaultLibrary();
    library->registerNodeLoader("PvpItemNode", PvpItemNodeLoader::loader());
    LayoutReader reader(library);
    auto* row =
        dynamic_cast<PvpItemNode*>(reader.readNodeGraphFromFile("ccb/PvpItemNode.ccbi", nullptr, parentSize));
    if (!row) {
        log("PvpItemNode: ccb/PvpItemNode.ccbi did not give a PvpItemNode");
        row = create();
        row->setContentSize(parentSize);
    }
    row->m_pLobby = lobby;
    row->setEntry(entry);
    return row;
}

void PvpItemNode::setEntry(const PvpEntry& entry) {
    m_entry = entry;
    if (m_pNameLabel) m_pNameLabel->setString(entry.strOpponentName);
    setNumber(m_pWinLabel.get(), entry.nWin);
    setNumber(m_pLossLabel.get(), entry.nLoss);
    if (m_pPlayBtn) m_pPlayBtn->setVisible(entry.bTurn);
    if (m_pWaitingLabel) m_pWaitingLabel->setVisible(!entry.bTurn);
}

void PvpItemNode::nameControls(int index) {
    if (m_pPlayBtn) m_pPlayBtn->setName("pvpPlay" + std::to_string(index));
    if (m_pWaitingLabel) m_pWaitingLabel->setName("pvpWaiting" + std::to_string(index));
}

void PvpItemNode::download(int pvpId, int round, int userId, const std::string& fileName) {
    if (m_pLobby) m_pLobby->showWaiting(true);
    DownloadReplay::m_instance.m_pListener = this;
    m_vecTasks.push_back({pvpId, round, userId});
    if (std::find(m_vecDownloadedFiles.begin(), m_vecDownloadedFiles.end(), fileName) ==
        m_vecDownloadedFiles.end())
        m_vecDownloadedFiles.push_back(fileName);
    DownloadReplay::m_instance.downloadReplayRequest(pvpId, round, userId, writablePath(fileName).c_str());
}

bool PvpItemNode::probeFiles(const std::vector<std::string>& fileNames) const {
    for (const std::string& name : fileNames) {
        CRepPlayer probe(name);
        if (!probe.isLoaded()) {
            log("PvpItemNode: %s is not a valid replay", name.c_str());
            return false;
        }
        // The replay names the level it was driven on: only a head-to-head map of the catalogue is raced.
        const std::string& map = probe.getRepObj().m_strMapKey;
        const MapInfoLoader& maps = MapInfoLoader::m_instance;
        if (!maps.isMapExist(map) || maps.getMapType(map) != MAPTYPE_PVP) {
            log("PvpItemNode: %s was driven on '%s', which is not a head-to-head map", name.c_str(),
                map.c_str());
            return false;
        }
    }
    return true;
}

void PvpItemNode::onPlayBtnClicked() {
    if (DownloadReplay::m_instance.isBusy() || (m_pLobby && m_pLobby->isWaiting())) return;
    AudioHelper::m_instance.playSoundEffect(kSfxButton, false);
    int pvpId = m_entry.nPvpId;
    int round = m_entry.nRound;
    int opponent = m_entry.nOpponentId;
    m_vecTasks.clear();
    m_vecDownloadedFiles.clear();
    if (!m_entry.bRs) {
        // The opponent's run of this round (to race) and of the previous one (to watch first). A file
        // on the device is probed first: one that does not read is deleted by the reader and fetched again.
        std::string current = m_entry.opponentReplayFile(round);
        if (!FileUtils::getInstance().isFileExist(writablePath(current)) || !probeFiles({current}))
            download(pvpId, round, opponent, current);
        if (round >= 1) {
            std::string previous = m_entry.opponentReplayFile(round - 1);
            if (!FileUtils::getInstance().isFileExist(writablePath(previous)) || !probeFiles({previous}))
                download(pvpId, round - 1, opponent, previous);
        }
    }
    if (!m_vecTasks.empty()) return;
    if (m_pLobby) m_pLobby->startRace(m_entry);
}

void PvpItemNode::onDownloadReplaySuccess(std::string tag) {
    log("PvpItemNode::onDownloadReplaySuccess: %s", tag.c_str());
    Json::Value done;
    if (!PvpAnswer::parseJson(tag, &done) || !done.isObject()) return;
    int pvpId = intOf(done, "pvpId"), round = intOf(done, "round"), userId = intOf(done, "userId");
    size_t before = m_vecTasks.size();
    m_vecTasks.erase(std::remove_if(m_vecTasks.begin(), m_vecTasks.end(),
                                    [&](const DownloadTaskParam& t) {
                                        return t.nPvpId == pvpId && t.nRound == round && t.nUserId == userId;
                                    }),
                     m_vecTasks.end());
    // A download this row no longer waits for (one of its group failed) starts nothing.
    if (m_vecTasks.size() == before || !m_vecTasks.empty()) return;
    if (m_pLobby) m_pLobby->showWaiting(false);
    std::vector<std::string> files;
    files.swap(m_vecDownloadedFiles);
    // A file that does not read has been deleted: the next tap fetches it again.
    if (!probeFiles(files)) return;
    if (m_pLobby) m_pLobby->startRace(m_entry);
}

void PvpItemNode::onDownloadReplayFailed(std::string) {
    // The answer does not say which download failed: the whole group is dropped, and the player can tap
    // play again once the indicator has gone (the partial file never replaced a good one).
    log("PvpItemNode::onDownloadReplayFailed");
    m_vecTasks.clear();
    m_vecDownloadedFiles.clear();
    if (m_pLobby) m_pLobby->showWaiting(false);
}

MenuCallback PvpItemNode::resolveMenuSelector(Ref*, const std::string& name) {
    if (name == "onPlayBtnClicked") return [this](Ref*) { onPlayBtnClicked(); };
    return {};
}

ControlCallback PvpItemNode::resolveControlSelector(Ref*, const std::string& name) {
    if (name == "onPlayBtnClicked") return [this](Ref*, unsigned) { onPlayBtnClicked(); };
    return {};
}
