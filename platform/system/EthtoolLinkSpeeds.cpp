/*
 * Asks the kernel over generic netlink for link modes and passes each speed it can parse to a
 * callback. The first Read that has links to ask about looks up the family's number, which the
 * kernel assigns at run time; FFamily or FNoFamily keeps the outcome for later calls. Requests are
 * built in the one buffer FRequest, so each must be exchanged before NewRequest is called again.
 */
#include "platform/system/EthtoolLinkSpeeds.h"

#include "platform/interfaces/LogAreas.h"
#include "platform/system/NetlinkMessages.h"

#include <libmnl/libmnl.h>
#include <linux/ethtool_netlink.h>
#include <linux/genetlink.h>

#include <cerrno>

namespace kelvora {

namespace {

// Above this many links one dump costs less than a question per link.
constexpr size_t MaxSingleQuestions = 16;

} // namespace

TEthtoolLinkSpeeds::TEthtoolLinkSpeeds(std::unique_ptr<INetlinkTransport> transport)
    : FSocket(NETLINK_GENERIC, {}, std::move(transport))
    , FRequest(MNL_SOCKET_BUFFER_SIZE)
{}

nlmsghdr *TEthtoolLinkSpeeds::NewRequest(uint16_t type, uint16_t flags, uint8_t command)
{
    nlmsghdr *nlh = mnl_nlmsg_put_header(FRequest.data());
    nlh->nlmsg_type = type;
    nlh->nlmsg_flags = flags;
    nlh->nlmsg_seq = FSocket.NextSequence();
    auto *genl = static_cast<genlmsghdr *>(mnl_nlmsg_put_extra_header(nlh, sizeof(genlmsghdr)));
    genl->cmd = command;
    // Two families, two versions, that happen to be equal today.
    genl->version = type == GENL_ID_CTRL ? 1 : ETHTOOL_GENL_VERSION; // NOLINT(bugprone-branch-clone)
    return nlh;
}

TResult<> TEthtoolLinkSpeeds::FindFamily()
{
    nlmsghdr *nlh = NewRequest(GENL_ID_CTRL, NLM_F_REQUEST | NLM_F_ACK, CTRL_CMD_GETFAMILY);
    mnl_attr_put_strz(nlh, CTRL_ATTR_FAMILY_NAME, ETHTOOL_GENL_NAME);
    uint16_t family = 0;
    auto asked = FSocket.Exchange(nlh, "ethtool family", [&](uint16_t, const uint8_t *message, size_t size) {
        if (const auto id = ParseFamilyId(message, size))
            family = *id;
    });
    // ENOENT on a socket that is still open is the kernel's own answer that the family does not
    // exist. Other errors leave FFamily and FNoFamily unset, so the next Read asks again.
    if (!asked && FSocket.IsOpen() && asked.Error().Code == ENOENT) {
        // A kernel without ethtool netlink: speeds stay unknown for this run.
        qCInfo(lcPlatform, "Link speeds are not known: the kernel has no ethtool netlink");
        FNoFamily = true;
        return {};
    }
    if (!asked)
        return asked;
    if (family == 0)
        return TOsError{EPROTO, "Cannot read the ethtool family", "the kernel named no number"};
    FFamily = family;
    return {};
}

TResult<> TEthtoolLinkSpeeds::Read(const std::vector<uint32_t> &indexes,
                                   const std::function<void(uint32_t, uint64_t)> &onSpeed)
{
    if (indexes.empty() || FNoFamily)
        return {};
    if (FFamily == 0) {
        // When FNoFamily has just been set, found holds success, so the caller gets no error and
        // no speeds.
        if (auto found = FindFamily(); !found || FNoFamily)
            return found;
    }
    const auto take = [&](uint16_t type, const uint8_t *message, size_t size) {
        if (type != FFamily)
            return;
        if (const auto modes = ParseLinkModesMessage(message, size))
            onSpeed(modes->Index, modes->Speed);
    };
    // Sixteen links still get a question each; seventeen get one dump. The dump request names no
    // link and take does not filter by index, so onSpeed can also be called for links outside
    // indexes.
    if (indexes.size() > MaxSingleQuestions) {
        nlmsghdr *nlh = NewRequest(FFamily, NLM_F_REQUEST | NLM_F_DUMP, ETHTOOL_MSG_LINKMODES_GET);
        nlattr *header = mnl_attr_nest_start(nlh, ETHTOOL_A_LINKMODES_HEADER);
        // Compact bitsets arrive as plain bitmaps instead of a list with an entry for each bit,
        // which keeps the replies small.
        mnl_attr_put_u32(nlh, ETHTOOL_A_HEADER_FLAGS, ETHTOOL_FLAG_COMPACT_BITSETS);
        mnl_attr_nest_end(nlh, header);
        return FSocket.Exchange(nlh, "link speed dump", take);
    }
    for (const uint32_t index : indexes) {
        nlmsghdr *nlh = NewRequest(FFamily, NLM_F_REQUEST | NLM_F_ACK, ETHTOOL_MSG_LINKMODES_GET);
        nlattr *header = mnl_attr_nest_start(nlh, ETHTOOL_A_LINKMODES_HEADER);
        mnl_attr_put_u32(nlh, ETHTOOL_A_HEADER_DEV_INDEX, index);
        mnl_attr_put_u32(nlh, ETHTOOL_A_HEADER_FLAGS, ETHTOOL_FLAG_COMPACT_BITSETS);
        mnl_attr_nest_end(nlh, header);
        auto asked = FSocket.Exchange(nlh, "link speed", take);
        // A refusal (loopback has no link modes, a link just gone) leaves
        // the socket open and that speed unknown; anything else ends here.
        if (!asked && !FSocket.IsOpen())
            return asked;
    }
    return {};
}

} // namespace kelvora
