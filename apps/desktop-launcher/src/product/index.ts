export * from "./looks";
export * from "./ProductCta";
export * from "./ProductCardView";
export * from "./ProductGallery";
export * from "./ProductDetailView";
