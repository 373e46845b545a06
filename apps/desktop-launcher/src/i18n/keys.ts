// Message keys formed from enumeration values of the command records.

export const kindKey = (kind: string) => `product.kind.${kind}`;
export const categoryKey = (category: string) => `product.category.${category}`;
export const formatKey = (format: string) => `product.format.${format}`;
export const osKey = (os: string) => `product.os.${os}`;
export const archKey = (arch: string) => `product.arch.${arch}`;
export const badgeKey = (badge: string) => `product.badge.${badge}`;
export const stateKey = (state: string) => `product.state.${state}`;
export const actionKey = (action: string) => `product.action.${action}`;
export const secondaryKey = (action: string) => `product.secondary.${action}`;
export const reasonKey = (reason: { code: string }) => `product.reason.${reason.code}`;
export const errorKey = (code: string) => `error.${code}`;
export const announcementKindKey = (kind: string) => `announcement.kind.${kind}`;
export const channelKey = (channel: string) => `product.channel.${channel}`;
