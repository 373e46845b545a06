import { ICONS, type IconName, type IconShape } from "./icons";

export type IconSize = "sm" | "md" | "lg" | "xl";

function Shape({ shape }: { shape: IconShape }) {
  switch (shape.kind) {
    case "path":
      return <path d={shape.d} />;
    case "circle":
      return <circle cx={shape.cx} cy={shape.cy} r={shape.r} />;
    case "line":
      return <line x1={shape.x1} y1={shape.y1} x2={shape.x2} y2={shape.y2} />;
    case "polyline":
      return <polyline points={shape.points} />;
    case "polygon":
      return <polygon points={shape.points} />;
    case "rect":
      return <rect x={shape.x} y={shape.y} width={shape.width} height={shape.height} rx={shape.rx} />;
  }
}

export function Icon({ name, size = "md", label }: { name: IconName; size?: IconSize; label?: string }) {
  const a11y = label === undefined ? { "aria-hidden": true } : { role: "img", "aria-label": label };
  return (
    <svg className={`dnv-icon dnv-icon--${size}`} viewBox="0 0 24 24" focusable="false" {...a11y}>
      {ICONS[name].map((shape, index) => (
        <Shape key={index} shape={shape} />
      ))}
    </svg>
  );
}

export function Spinner() {
  return <span className="dnv-spinner" aria-hidden="true" />;
}
