// GameNode on shared levels: the scene, its two ghosts (the record holder's, the player's own best),
// the end of a run (the new best kept, queued and sent, its rank on the game-over pop-up), and F6,
// which shares the player's own level being raced.
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "game/bodynode/RaceCar.h"
#include "game/data/MapInfoLoader.h"
#include "game/levelsvg/Autopilot.h"
#include "game/levelsvg/CustomLevel.h"
#include "game/levelsvg/GameNode.h"
#include "game/levelsvg/LevelCheck.h"
#include "game/net/SharedLevels.h"
#include "game/replay/CRepPlayer.h"
#include "game/scene/GameOverPopWindow.h"
#include "game/scene/ShareLevelPopWindow.h"

using namespace kengine;

// One record serves every GameNode: sharedRunOver resets it at each run's end and the send's
// answer fills it in, so after a run that was not queued it holds the defaults.
GameNode::SharedSend GameNode::s_lastSharedSend;

Scene* GameNode::sharedLevelScene(const std::string& levelId, const std::string& svg,
                                  const std::string& carKey, const std::string& mapKey) {
    return ownLevelScene(FileUtils::getInstance().getWritablePath() + SharedLevels::levelFile(levelId), svg,
                         false, levelId, carKey, mapKey);
}

// Returns null with the reason in *why, which must not be null. The id is part of the file path,
// so it is checked before anything is read or removed there.
Scene* GameNode::sharedLevelRace(const std::string& levelId, const std::string& theme,
                                 const std::string& carKey, std::string* why) {
    FileUtils& fu = FileUtils::getInstance();
    std::string path = fu.getWritablePath() + SharedLevels::levelFile(levelId), svg;
    if (!SharedLevels::isLevelId(levelId)) {
        *why = "'" + levelId + "' is not a level id";
        return nullptr;
    }
    if (!LevelCheck::readFile(path, &svg, why)) return nullptr;
    // The id is the SHA-256 hex of the level's text as read, so svg is hashed here, while the race
    // gets report.readerSvg.
    LevelReport report = LevelCheck::checkData(svg, path);
    if (SharedLevels::sha256Hex(svg) != levelId || !report.raceable()) {
        *why = report.raceable() ? "the kept file is not that level"
                                 : "the level cannot be raced: " + report.firstError();
        // A copy that fails either test is dropped, so it is not picked up again by a later call.
        // A missing catalogue map, below, leaves the file in place.
        fu.removeFile(path);
        return nullptr;
    }
    std::string map = CustomLevel::mapForTheme(MapInfoLoader::m_instance, theme);
    // A theme that finds no map falls back to the lookup with an empty theme; the race is refused
    // only when that finds none either.
    if (map.empty()) map = CustomLevel::mapForTheme(MapInfoLoader::m_instance, "");
    if (map.empty()) {
        *why = "the catalogue has no map to race it on";
        return nullptr;
    }
    return sharedLevelScene(levelId, report.readerSvg, carKey, map);
}

// A ghost's finish time: the record's or the own best's (below 0: none, or the run did not finish).
static float finishOf(const CRepPlayer* ghost) { return ghost ? ghost->getRepObj().m_fFinishTime : -1.0f; }

void GameNode::initSharedGhosts() {
    const std::string map = SharedLevels::mapName(m_strSharedLevelId);
    // A ghost is kept only when its replay loads and names this level's map, the key initReplays
    // writes into runs driven here. Otherwise the result is null, which updateGhosts skips.
    auto load = [&](const std::string& file) -> CRepPlayer* {
        auto* ghost = new CRepPlayer(file, m_pGameLayer);
        if (ghost->isLoaded() && ghost->getRepObj().m_strMapKey == map) return ghost;
        delete ghost;
        return nullptr;
    };
    m_pOppRepPlayer = load(SharedLevels::recordFile(m_strSharedLevelId));
    m_pMyRepPlayer = load(SharedLevels::bestFile(m_strSharedLevelId));
    if (m_pMyRepPlayer) {
        m_pMyRepPlayer->setColor(Color3B(20, 120, 0));
        m_pMyRepPlayer->setMyRepFlag(true);
    }
    // The strings built here are temporaries that live until the log call ends, so their c_str()
    // pointers must not be stored for later.
    log("GameNode: the shared level %s against %s and %s", m_strSharedLevelId.c_str(),
        m_pOppRepPlayer
            ? ("the record's ghost (" + SharedLevels::timeText(finishOf(m_pOppRepPlayer)) + ")").c_str()
            : "no record's ghost",
        m_pMyRepPlayer ? ("your best (" + SharedLevels::timeText(finishOf(m_pMyRepPlayer)) + ")").c_str()
                       : "no best of yours");
}

static GameOverPopWindow* gameOverPopupOf(Node* game) {
    for (Node* child : game->getChildren())
        if (auto* p = dynamic_cast<GameOverPopWindow*>(child)) return p;
    return nullptr;
}

// The finish time must already be in m_repObj. An unfinished or abandoned run, or one without a
// car, only clears the last send's record.
void GameNode::sharedRunOver(bool finished) {
    s_lastSharedSend = SharedSend();
    if (!finished || !m_pHero || m_bRunAbandoned) return;
    const float time = m_repObj.m_fFinishTime;
    const std::string id = m_strSharedLevelId;
    // The own best is the ghost this race started with: only a faster finish replaces it.
    const float best = finishOf(m_pMyRepPlayer);
    // Against a best of 30.0 s, a finish in 30.0 s stops here and one in 29.9 s goes on; a stored
    // time below 0 blocks no finish.
    if (m_pMyRepPlayer && best >= 0 && time >= best) {
        if (GameOverPopWindow* p = gameOverPopupOf(this))
            p->setSharedStatus("Your best stays " + SharedLevels::timeText(best));
        return;
    }
    std::vector<unsigned char> bytes;
    if (!m_repObj.encode(&bytes)) {
        log("GameNode: the run on the shared level %s cannot be encoded: %s", id.c_str(),
            m_repObj.lastError().c_str());
        return;
    }
    // The same bytes go to the best file and to the queue, so the kept ghost and the sent run are
    // one recording.
    std::string rep(bytes.begin(), bytes.end());
    FileUtils& fu = FileUtils::getInstance();
    fu.writeFile(fu.getWritablePath() + SharedLevels::bestFile(id), rep.data(), rep.size());
    if (!SharedLevels::queueRun(id, rep, time, m_strCarKey)) {
        log("GameNode: the run on the shared level %s cannot be queued", id.c_str());
        if (GameOverPopWindow* p = gameOverPopupOf(this)) p->setSharedStatus("Your run cannot be kept");
        return;
    }
    s_lastSharedSend.queued = true;
    if (GameOverPopWindow* p = gameOverPopupOf(this))
        p->setSharedStatus("New best " + SharedLevels::timeText(time) + " - sending...");
    log("GameNode: %.2f s is the new best on the shared level %s; sending it", double(time), id.c_str());
    // The answer can come after this method has returned, so time is captured by value and the
    // pop-up is looked up again, as it may be gone. The callback also uses this, so the node must
    // still exist when it runs.
    SharedLevels::sendQueuedRun(this, id, [this, time](bool ok, int rank, int code, const std::string& why) {
        s_lastSharedSend.answered = true;
        s_lastSharedSend.sent = ok;
        s_lastSharedSend.rank = rank;
        s_lastSharedSend.code = code;
        s_lastSharedSend.why = why;
        std::string text =
            ok ? "New best " + SharedLevels::timeText(time) + " - rank " + std::to_string(rank)
               : std::string(SharedLevels::keepsRunAfter(code) ? "Not sent yet (" : "Refused (") + why + ")";
        if (GameOverPopWindow* p = gameOverPopupOf(this)) p->setSharedStatus(text);
    });
}

bool GameNode::openSharePopup() {
    if (!m_bCustomLevel || isSharedLevel()) return false;
    // This test comes before the pause, so a refused call leaves the game state as it was.
    for (Node* child : getChildren())
        if (dynamic_cast<ShareLevelPopWindow*>(child)) return false;
    if (m_eGameState == kGameStateRacing) pauseGame();
    std::string theme = getTheme();
    // "scene/desert" becomes "desert"; a theme without the prefix, even one shorter than six
    // characters, passes unchanged.
    if (theme.compare(0, 6, "scene/") == 0) theme = theme.substr(6);
    addChild(ShareLevelPopWindow::node(m_strCustomLevelPath, theme), 1100);
    return true;
}
